/*
 * Pins the text form of floats and the strictness of number parsing, independent of the process's
 * locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "platform/core/text.h"

using namespace vel;

TEST(Text, FloatGeneralForm) {
    // Seven significant digits: 1234567 stays plain, while 12345678 is rounded and takes an
    // exponent. Small values switch between 0.0001 and 0.00001.
    struct Case {
        float v;
        const char* text;
    } cases[] = {
        {2.0f, "2"},           {0.2367391f, "0.2367391"}, {0.3834098f, "0.3834098"}, {1.0f, "1"},
        {-1.0f, "-1"},         {0.5f, "0.5"},             {100.0f, "100"},           {180.0f, "180"},
        {12000.0f, "12000"},   {0.0001f, "0.0001"},       {0.00001f, "1E-05"},       {1.5e-7f, "1.5E-07"},
        {1234567.0f, "1234567"}, {12345678.0f, "1.234568E+07"}, {0.1f, "0.1"},       {1.0f / 3.0f, "0.3333333"},
        {0.0f, "0"},           {255.0f, "255"},
    };
    for (auto& c : cases) EXPECT_EQ(formatFloat(c.v), c.text) << c.v;
}

TEST(Text, FloatFormIgnoresLocaleAndParsesBack) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    bool haveComma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(formatFloat(0.5f), "0.5");
    EXPECT_EQ(parseFloat("0.5"), 0.5f);
    std::setlocale(LC_ALL, saved.c_str());
    if (!haveComma) GTEST_LOG_(INFO) << "no decimal-comma locale installed; checked in C locale only";

    // The tolerance is relative because digits are lost: 12345678 reads back as 12345680, 2 off
    // where about 12 is allowed.
    for (float v : {0.2367391f, 1e-5f, 12345678.0f, -3.25f})
        EXPECT_NEAR(*parseFloat(formatFloat(v)), v, std::fabs(v) * 1e-6f);
    // Refused as a whole, not read as 1 up to the comma.
    EXPECT_FALSE(parseFloat("1,5"));
    EXPECT_FALSE(parseFloat(""));
    EXPECT_FALSE(parseFloat("abc"));
    EXPECT_EQ(parseInt("42"), 42);
    EXPECT_FALSE(parseInt("4x"));
}
