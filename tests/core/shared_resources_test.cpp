// The process's store of resources that never change: one per key, made by the first caller.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/shared_resources.h"

TEST(SharedResources, OneKeyIsMadeOnceAndEveryValueOfTheKeyIsItsOwnResource) {
    int made = 0;
    auto make = [&](int v) {
        return [&made, v] {
            ++made;
            return std::make_shared<int>(v);
        };
    };
    auto key = [](float size, std::string_view name) {
        return vel::ResourceKey("test box").add(size).add(name).text();
    };
    auto a = vel::sharedResource<int>(key(1.0f, "a"), make(1));
    auto again = vel::sharedResource<int>(key(1.0f, "a"), make(99));
    EXPECT_EQ(a, again);
    EXPECT_EQ(*again, 1);
    EXPECT_EQ(made, 1);
    // Another value of a part of the key, however close, and a name that only concatenates the
    // same: other resources.
    const struct {
        float size;
        const char* name;
    } others[] = {{1.0000001f, "a"}, {2.0f, "a"}, {1.0f, "b"}, {1.0f, "a|"}, {1.0f, ""}};
    for (const auto& o : others) {
        auto r = vel::sharedResource<int>(key(o.size, o.name), make(2));
        EXPECT_NE(r, a) << o.size << " " << o.name;
    }
    EXPECT_EQ(made, 1 + static_cast<int>(std::size(others)));
    EXPECT_NE(key(1.0f, "ab"), vel::ResourceKey("test box").add(1.0f).add("a").add("b").text());
}
