// The fault shim: unreliable items are lost or doubled at the rates asked for, reliable ones
// never; whatever comes out keeps the order it went in.
#include <gtest/gtest.h>

#include "platform/net/fault_queue.h"

TEST(FaultQueue, LossAndDuplicatesTouchOnlyUnreliableItemsAndKeepTheOrder) {
    const struct {
        float loss, duplicates;
        double minOut, maxOut;  // unreliable items out per item in
    } cases[] = {{0, 0, 1, 1}, {0, 100, 2, 2}, {100, 0, 0, 0}, {25, 25, 0.85, 1.0}};
    for (const auto& c : cases) {
        vel::NetFaults f;
        f.delayMs = 5;
        f.jitterMs = 20;
        f.lossPercent = c.loss;
        f.duplicatePercent = c.duplicates;
        vel::FaultQueue<int> q(f, 7);
        constexpr int kItems = 4000;
        for (int i = 0; i < kItems; ++i) q.push(i, i * 0.001, /*droppable=*/i % 2 == 1);
        std::vector<int> out;
        q.popReady(1e9, [&](int& i) { out.push_back(i); });
        ASSERT_TRUE(std::is_sorted(out.begin(), out.end())) << c.loss << "/" << c.duplicates;
        int reliable = 0, unreliable = 0;
        for (int i : out) (i % 2 ? unreliable : reliable)++;
        EXPECT_EQ(reliable, kItems / 2) << c.loss << "/" << c.duplicates;
        EXPECT_GE(unreliable, c.minOut * kItems / 2) << c.loss << "/" << c.duplicates;
        EXPECT_LE(unreliable, c.maxOut * kItems / 2) << c.loss << "/" << c.duplicates;
    }
}
