/*
 * Checks the text form of a colour in both directions: four components joined by commas, written
 * by StringFromColor and read back by ColorFromString. As the comma separates components, a
 * decimal comma taken from the locale would make the text ambiguous. The last two tests therefore
 * switch the C++ and the C locale in turn and run the same expectations under each. Both change
 * process-wide state and restore it before they end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

#include "game/progression/vehicle_color_painter.h"

using game::VehicleColorPainter;
using vel::Color;

// At most seven significant digits are kept and trailing zeros dropped, so 1/3 gives 0.3333333.
// Small values turn to exponent form between 0.0001, still plain, and 0.00001, written 1E-05.
TEST(ColorString, WritesTheGeneralDecimalFormOfEachComponent) {
    struct Case {
        Color c;
        const char* text;
    } cases[] = {
        {{0, 0, 0, 1}, "0,0,0,1"},
        {{1, 1, 1, 1}, "1,1,1,1"},
        {VehicleColorPainter::GetDefaultColor(), "0.2367391,0.3834098,0.5283019,1"},
        {{0.5f, 0.25f, 0.125f, 0}, "0.5,0.25,0.125,0"},
        {{0.00001f, 0.0001f, 0.1f, 1}, "1E-05,0.0001,0.1,1"},
        {{1.0f / 3.0f, 0.7f, 0.95f, 0.6f}, "0.3333333,0.7,0.95,0.6"},
    };
    for (auto& c : cases) EXPECT_EQ(VehicleColorPainter::StringFromColor(c.c), c.text);
}

TEST(ColorString, ReadsFourPiecesAndIgnoresTheRest) {
    EXPECT_EQ(VehicleColorPainter::ColorFromString("1,0.5,0.25,1,9"), Color(1, 0.5f, 0.25f, 1));
    EXPECT_EQ(VehicleColorPainter::ColorFromString("1E-05,0,1,0.5"), Color(0.00001f, 0, 1, 0.5f));
    // Spaces around a piece and a leading plus sign are accepted.
    EXPECT_EQ(VehicleColorPainter::ColorFromString(" 0.1, 0.2 ,+0.3,1"), Color(0.1f, 0.2f, 0.3f, 1));
    // A colour of up to 7 significant digits reads back as itself; others to within the 7 digits.
    for (Color c : {VehicleColorPainter::GetDefaultColor(), Color(0.95f, 0.06f, 0.07f, 1), Color(1e-6f, 0.5f, 0, 1)})
        EXPECT_EQ(VehicleColorPainter::ColorFromString(VehicleColorPainter::StringFromColor(c)), c);
    // Nine digits are more than the text holds: 0.123456789 is written as 0.1234568, about 1e-8
    // away, so only a near match can be asked for.
    const Color odd{0.123456789f, 0.987654321f, 0.5f, 1};
    const Color back = VehicleColorPainter::ColorFromString(VehicleColorPainter::StringFromColor(odd));
    EXPECT_NEAR(back.r, odd.r, 1e-7f);
    EXPECT_NEAR(back.g, odd.g, 1e-7f);
}

TEST(ColorString, UnreadableTextIsRefusedNotGuessed) {
    for (const char* bad : {"", "1,1,1", "1,1,,1", "red,0,0,1", "1,0.5,0.25,1x", "0;0;0;1", "1,1,1,"})
        EXPECT_FALSE(VehicleColorPainter::TryColorFromString(bad)) << bad;
    // ColorFromString returns a plain colour and cannot signal failure, so refused text becomes
    // the default paint.
    EXPECT_EQ(VehicleColorPainter::ColorFromString("not a colour"), VehicleColorPainter::GetDefaultColor());
}

namespace {
// Replaces the decimal point alone, so the test depends on no installed system locale.
struct DecimalComma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

// Call it while the comma locale is in force. Reading is checked too, since a locale-bound parser
// would stop at the full stop in "0.5".
void expectFullStops() {
    EXPECT_EQ(VehicleColorPainter::StringFromColor({0.5f, 0.25f, 1, 1}), "0.5,0.25,1,1");
    EXPECT_EQ(VehicleColorPainter::StringFromColor(VehicleColorPainter::GetDefaultColor()),
              "0.2367391,0.3834098,0.5283019,1");
    EXPECT_EQ(VehicleColorPainter::ColorFromString("0.5,0.25,1,1"), Color(0.5f, 0.25f, 1, 1));
}
} // namespace

TEST(ColorString, FullStopUnderADecimalCommaStreamLocale) {
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
    // A stream takes the global locale when it is constructed, so the probe has to come after the
    // switch.
    std::ostringstream probe;
    probe << 0.5;
    EXPECT_EQ(probe.str(), "0,5");  // the locale is really in force
    expectFullStops();
    std::locale::global(previous);
}

TEST(ColorString, FullStopUnderADecimalCommaCLocale) {
    // Copied into a string at once, because later setlocale calls may overwrite the buffer behind
    // the returned pointer.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                                "nl_NL.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8", "ru_RU.UTF-8", "pt_BR.UTF-8"};
    const char* found = nullptr;
    for (const char* name : candidates)
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
            found = name;
            break;
        }
    if (!found) {
        // A candidate may have been set and then passed over for its decimal point, so the locale
        // is restored before the skip leaves the test.
        std::setlocale(LC_NUMERIC, previous.c_str());
        GTEST_SKIP() << "no decimal-comma locale is installed here (tried de_DE, fr_FR, nl_NL, es_ES, it_IT, "
                        "ru_RU, pt_BR); the stream-locale case covers the C++ side";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5") << found;
    expectFullStops();
    std::setlocale(LC_NUMERIC, previous.c_str());
}
