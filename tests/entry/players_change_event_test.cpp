/*
 * Checks who still hears an event as subscriptions end. Each one is tied to an owner and has an
 * id; raise calls the handlers in the order they subscribed, until the owner is destroyed or the
 * id is given up, even by a handler during a raise.
 */
#include <gtest/gtest.h>

#include "game/entry/players_change_event.h"
#include "platform/core/world.h"

using namespace game;

namespace {
struct Owner : vel::Component {};
} // namespace

TEST(PlayersChangeEvent, ASubscriptionEndsWithItsOwnerOrByItsId) {
    vel::World world;
    Owner& a = world.create("a").add<Owner>();
    Owner& b = world.create("b").add<Owner>();
    PlayersChangeEvent event;
    std::vector<std::string> heard;
    event.subscribe(a, [&](const std::string& n, bool j) { heard.push_back("a:" + n + (j ? "+" : "-")); });
    uint64_t idB = event.subscribe(b, [&](const std::string& n, bool j) { heard.push_back("b:" + n + (j ? "+" : "-")); });
    // An empty handler is refused with id 0 and never called.
    EXPECT_EQ(event.subscribe(a, {}), 0u);
    event.raise("Bravo", true);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:Bravo+", "b:Bravo+"}));

    event.unsubscribe(idB);
    world.destroy(a.object());  // the owner's scene goes: its subscription with it
    heard.clear();
    event.raise("Bravo", false);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(event.subscriberCount(), 0);
}

TEST(PlayersChangeEvent, AHandlerMayUnsubscribeOthersWhileTheEventRuns) {
    vel::World world;
    Owner& a = world.create("a").add<Owner>();
    PlayersChangeEvent event;
    int second = 0;
    uint64_t idSecond = 0;
    // Captures the id by reference, because it is assigned only by the next subscription.
    event.subscribe(a, [&](const std::string&, bool) { event.unsubscribe(idSecond); });
    idSecond = event.subscribe(a, [&](const std::string&, bool) { ++second; });
    event.raise("x", true);
    event.raise("x", true);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(event.subscriberCount(), 1);
}
