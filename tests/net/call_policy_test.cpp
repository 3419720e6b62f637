// The server's per-call limits: a text's length in characters and a player's calls in a sliding
// window, for the limited names only; and their configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/call_policy.h"
#include "server/server_config.h"

using vel::CallPolicy;
using vel::CallVerdict;
using vel::NetValue;

namespace {

// The text under test comes second, after a short name; the "Shout" calls further down pass a text
// alone.
std::vector<NetValue> chatArgs(std::string text) { return {NetValue(std::string("name")), NetValue(std::move(text))}; }

// Repeats whole byte sequences, so a two-byte character such as C3 A9 is never split.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

} // namespace

// One peer state runs through the table, so the order of the rows matters. The passes from 0.25 to
// 1.25 fill the five slots. The refusals at 1.5 and 5.0 take none, or the call at 5.25 would fail
// too. That call takes the slot freed by 0.25, and 5.375 is refused because 0.5 still counts.
TEST(CallPolicy, BoundsTheTextInCharactersAndThePlayersCallsInTheWindow) {
    const CallPolicy policy;  // the defaults: "WriteMSG", 200 characters, 5 in 5 s
    CallPolicy::PeerState peer, other;
    const struct {
        double at;
        const char* name;
        std::string text;
        CallVerdict verdict;
    } calls[] = {
        {0.0, "WriteMSG", std::string(201, 'a'), CallVerdict::TooLong},  // takes no slot
        {0.0, "WriteMSG", repeat("\xC3\xA9", 201), CallVerdict::TooLong},
        {0.25, "WriteMSG", repeat("\xC3\xA9", 200), CallVerdict::Pass},  // 400 bytes, 200 characters
        {0.5, "WriteMSG", "", CallVerdict::Pass},
        {0.75, "WriteMSG", "b", CallVerdict::Pass},
        {1.0, "WriteMSG", "c", CallVerdict::Pass},
        {1.25, "WriteMSG", "d", CallVerdict::Pass},
        {1.5, "WriteMSG", "e", CallVerdict::TooFast},
        {1.5, "OtherCall", std::string(5000, 'x'), CallVerdict::Pass},  // not limited
        {5.0, "WriteMSG", "f", CallVerdict::TooFast},  // the first still counts until 5.25
        {5.25, "WriteMSG", "g", CallVerdict::Pass},
        {5.375, "WriteMSG", "h", CallVerdict::TooFast},
    };
    // The times are multiples of an eighth, exact in binary, so 5.25 - 0.25 is precisely the 5 s
    // window and the edge case doesn't hang on rounding.
    for (const auto& c : calls)
        EXPECT_EQ(policy.check(peer, c.name, chatArgs(c.text), c.at), c.verdict) << c.at << " " << c.name;
    // Each player has a window of its own.
    EXPECT_EQ(policy.check(other, "WriteMSG", chatArgs("hi"), 5.375), CallVerdict::Pass);
}

TEST(CallPolicy, TheConfigurationSetsOrRefusesTheLimits) {
    vel::ConfigResult r = vel::parseServerConfig(
        R"({"callLimits": [{"name": "Shout", "maxTextCharacters": 3, "callsPerWindow": 1, "windowSeconds": 2}]})");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.config.callLimits.size(), 1u);
    CallPolicy policy(r.config.callLimits);
    CallPolicy::PeerState peer;
    EXPECT_EQ(policy.check(peer, "Shout", {NetValue(std::string("abcd"))}, 0), CallVerdict::TooLong);
    // Passes although one call was made at the same instant: the refused "abcd" didn't use up the
    // single slot.
    EXPECT_EQ(policy.check(peer, "Shout", {NetValue(std::string("abc"))}, 0), CallVerdict::Pass);
    EXPECT_EQ(policy.check(peer, "Shout", {NetValue(std::string("a"))}, 1.9), CallVerdict::TooFast);
    EXPECT_EQ(policy.check(peer, "WriteMSG", chatArgs(std::string(300, 'x')), 0), CallVerdict::Pass);  // replaced

    // A missing name, a negative count and a window of zero length each make the whole
    // configuration fail.
    for (const char* bad : {R"({"callLimits": [{"maxTextCharacters": 3}]})",
                            R"({"callLimits": [{"name": "A", "callsPerWindow": -1}]})",
                            R"({"callLimits": [{"name": "A", "windowSeconds": 0}]})"})
        EXPECT_FALSE(vel::parseServerConfig(bad).ok) << bad;
}
