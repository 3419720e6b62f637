// Name tags over the cars: online every other player's car shows its owner's nickname as
// typed and one's own car shows none; offline no car shows one. The tag turns to the camera.
#include <string>

#include "game/social/name_3d_text_cam.h"
#include "platform/render/camera.h"
#include "platform/render/text_label_3d.h"
#include "social/social_fixture.h"

using socialtest::Player;
using socialtest::Room;

namespace {

// The tag text of every car in the player's world, by its owner's actor (0 offline).
std::map<int, std::string> tagsOf(Player& p) {
    std::map<int, std::string> out;
    for (vel::SceneObject* car : p.world().findAllWithTag("Player")) {
        vel::SceneObject* tag = car->findChild(game::social::kNameTag);
        if (!tag) continue;
        const auto* view = car->get<vel::NetworkView>();
        out[view ? view->ownerActor() : 0] = tag->get<vel::TextLabel3D>()->text;
    }
    return out;
}

} // namespace

TEST(NameTag, OnlineOthersCarsShowTheirOwnersNicknameAndOnesOwnCarNone) {
    Room room;
    Player& a = room.add("Alice", 0);
    Player& b = room.add("<i>Bob</i>", 0);
    ASSERT_TRUE(room.meet());
    ASSERT_TRUE(room.until([&] { return tagsOf(a).size() == 2 && tagsOf(b).size() == 2; }));
    room.frame();
    const int actorA = a.me()->actorNumber(), actorB = b.me()->actorNumber();
    EXPECT_EQ(tagsOf(a), (std::map<int, std::string>{{actorA, ""}, {actorB, "<i>Bob</i>"}}));
    EXPECT_EQ(tagsOf(b), (std::map<int, std::string>{{actorA, "Alice"}, {actorB, ""}}));

    // After the frame's updates the tag faces the main camera.
    vel::SceneObject* bobsCar = nullptr;
    for (vel::SceneObject* car : a.world().findAllWithTag("Player"))
        if (car->get<vel::NetworkView>()->ownerActor() == actorB) bobsCar = car;
    ASSERT_NE(bobsCar, nullptr);
    const vel::SceneObject& tag = *bobsCar->findChild(game::social::kNameTag);
    const vel::Vec3 cam = a.world().findWithTag(vel::Camera::kMainCameraTag)->position();
    const vel::Vec3 toCam = (cam - tag.position()).normalized();
    EXPECT_GT(vel::Vec3::dot(tag.rotation() * vel::Vec3{0, 0, 1}, toCam), 0.999f);
}

TEST(NameTag, OfflineNoCarShowsATag) {
    Room room;
    Player& a = room.add("Alice", 0);
    ASSERT_TRUE(a.click(game::menu::kBtnOffline));
    ASSERT_TRUE(a.click(game::menu::kBtnDriveGround));
    ASSERT_TRUE(room.until([&] { return a.car() != nullptr; }));
    room.frame();
    EXPECT_EQ(tagsOf(a), (std::map<int, std::string>{{0, ""}}));
    EXPECT_FALSE(Player::shown(a.named(game::social::kBtnChat)));  // the chat is online only
}
