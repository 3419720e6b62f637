// Work handed to a world's main thread from other threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/world.h"

namespace {

class Target : public vel::Component {
public:
    std::vector<int> got;
};

} // namespace

TEST(MainThreadQueue, JobsFromOtherThreadsRunOnTheMainThreadInOrderAtTheFramesFixedPoint) {
    vel::World w;
    std::thread::id mainId = std::this_thread::get_id();
    std::vector<int> order;
    bool allOnMain = true;
    auto post = w.mainThread().poster();
    std::thread worker([&, post] {
        for (int i = 0; i < 100; ++i)
            post.post([&, i] {
                order.push_back(i);
                allOnMain = allOnMain && std::this_thread::get_id() == mainId;
            });
    });
    worker.join();
    EXPECT_TRUE(order.empty());  // nothing runs outside a frame
    EXPECT_EQ(w.mainThread().pending(), 100u);
    w.runFrame(1.0f / 60);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);

    // A job posted by a job waits for the next frame.
    int ran = 0;
    post.post([&] { post.post([&] { ++ran; }); });
    w.runFrame(1.0f / 60);
    EXPECT_EQ(ran, 0);
    w.runFrame(1.0f / 60);
    EXPECT_EQ(ran, 1);
}

TEST(MainThreadQueue, AJobForADestroyedOwnerIsDroppedAndAClosedQueueRefuses) {
    vel::World w;
    vel::SceneObject& o = w.create("Target");
    Target& t = o.add<Target>();
    w.flushCreated();
    auto post = w.mainThread().poster(t);
    ASSERT_TRUE(post.post([&t] { t.got.push_back(1); }));
    w.runFrame(1.0f / 60);
    EXPECT_EQ(t.got.size(), 1u);

    // Posted while the owner lives, due after it was destroyed: dropped.
    int late = 0;
    w.destroy(o);
    w.runFrame(1.0f / 60);  // the destroy takes effect at the end of this frame
    std::thread worker([post, &late] { post.post([&late] { ++late; }); });
    worker.join();
    EXPECT_EQ(w.mainThread().pending(), 1u);
    w.runFrame(1.0f / 60);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(w.mainThread().pending(), 0u);

    std::unique_ptr<vel::World> gone = std::make_unique<vel::World>();
    auto afterWorld = gone->mainThread().poster();
    gone.reset();
    EXPECT_FALSE(afterWorld.post([] {}));
}
