// The per-address admission every door of the server asks: the limit, and the back-off of an
// address that keeps opening connections once refused.
#include <gtest/gtest.h>

#include "server/address_admission.h"

using vel::AddressAdmission;
using Verdict = AddressAdmission::Verdict;

TEST(AddressAdmission, AnAddressOverItsLimitIsBackedOffLongerWithEachRefusalUpToTheCap) {
    AddressAdmission a;  // 0.25 s first, doubling, at most 8 s; forgotten after 30 s
    struct Step {
        double at;
        int holding;
        Verdict verdict;
        double backOff;  // s left after the step
    } steps[] = {
        {0.0, 3, Verdict::Admit, 0},      // under the limit of 4
        {0.1, 4, Verdict::Refuse, 0.25},  // over it: refused, backed off
        {0.2, 0, Verdict::Refuse, 0.15},  // backed off: refused even under the limit
        {0.4, 4, Verdict::Refuse, 0.5},
        {1.0, 4, Verdict::Refuse, 1.0},
        {2.0, 4, Verdict::Refuse, 2.0},
        {4.0, 4, Verdict::Refuse, 4.0},
        {8.0, 4, Verdict::Refuse, 8.0},
        {16.0, 4, Verdict::Refuse, 8.0},  // the cap
        {24.5, 2, Verdict::Admit, 0},     // its back-off ran out and it is under the limit
        {60.0, 4, Verdict::Refuse, 0.25}, // quiet for over 30 s: it starts afresh
    };
    for (const Step& s : steps) {
        EXPECT_EQ(a.check("10.0.0.1", s.holding, 4, s.at), s.verdict) << "at " << s.at;
        EXPECT_NEAR(a.backOffLeft("10.0.0.1", s.at), s.backOff, 1e-9) << "at " << s.at;
    }
}

TEST(AddressAdmission, OnlyTheBackedOffAddressIsDroppedAndOnlyWhileItsBackOffRuns) {
    AddressAdmission a;
    EXPECT_FALSE(a.dropNow("10.0.0.1", 0));
    EXPECT_EQ(a.remembered(), 0u);  // admitting remembers nothing
    EXPECT_EQ(a.check("10.0.0.1", 16, 16, 0), Verdict::Refuse);
    EXPECT_TRUE(a.dropNow("10.0.0.1", 0.1));
    EXPECT_TRUE(a.dropNow("10.0.0.1", 0.2));
    EXPECT_FALSE(a.dropNow("10.0.0.2", 0.1));  // its neighbour
    EXPECT_EQ(a.check("10.0.0.2", 0, 16, 0.1), Verdict::Admit);
    EXPECT_FALSE(a.dropNow("10.0.0.1", 0.25));
    AddressAdmission::Counts c = a.takeCounts();
    EXPECT_EQ(c.dropped, 2u);
    EXPECT_EQ(c.backOffs, 1u);
    EXPECT_EQ(a.takeCounts().dropped, 0u);
}

TEST(AddressAdmission, AStormFromManyAddressesIsRememberedWithinItsBound) {
    AddressAdmission::Settings s;
    s.maxAddresses = 100;
    AddressAdmission a(s);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(a.check("10.0." + std::to_string(i), 1, 1, i * 0.001), Verdict::Refuse);
    EXPECT_LE(a.remembered(), 100u);
    // The latest are still backed off.
    EXPECT_TRUE(a.dropNow("10.0.999", 1.0));
}
