#include <gtest/gtest.h>

#include "game/entry/player_prefs.h"
#include "game/progression/vehicle_color_painter.h"
#include "platform/net/net_player.h"
#include "platform/net/network_view.h"
#include "platform/prefs/prefs.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "scene_fixture.h"
#include "support/temp_dir.h"

using namespace game;
using vel::Color;

namespace {
constexpr Color kStored{0.9f, 0.1f, 0.2f, 1};
constexpr Color kFactory{0.95f, 0.72f, 0.12f, 1};  // the template's own body colour
} // namespace

// A car with a painted body, as a scene of the given build index builds it.
class PainterScene : public progtest::SceneFixture {
protected:
    VehicleColorPainter* painter = nullptr;
    vel::MeshRenderer* body = nullptr;
    vel::MeshRenderer* trim = nullptr;  // two slots: trim, body
    std::shared_ptr<vel::Material> bodyMat, trimMat;

    void buildCar(int buildIndex, bool withView = false) {
        load(buildIndex, [this, withView](vel::World& w) {
            vel::SceneObject& car = w.create("Car");
            bodyMat = vel::Material::make(kFactory, "paint");
            trimMat = vel::Material::make(Color::black(), "trim");
            vel::SceneObject& shell = w.create("Body", &car);
            body = &shell.add<vel::MeshRenderer>(vel::Mesh::box(), bodyMat);
            vel::SceneObject& doors = w.create("Doors", &car);
            trim = &doors.add<vel::MeshRenderer>(vel::Mesh::box(), trimMat);
            trim->materials.push_back(bodyMat);
            if (withView) car.add<vel::NetworkView>();
            painter = &ensureColorPainter(car, 2, "Body");
            painter->renderers.push_back(trim);
        });
    }
    void store(Color c) { world.prefs().setString("CarColor2", VehicleColorPainter::StringFromColor(c)); }
};

TEST_F(PainterScene, MenuShowsTheStoredColourAtAnyLevelScore) {
    // A player who paints before ever scoring sees that paint in the garage, as in the map.
    for (int levelScore : {0, 1, 500}) {
        store(kStored);
        setLevelScore(levelScore);
        buildCar(0);
        EXPECT_EQ(bodyMat->color, kStored) << levelScore;
        // The renderers keep the shared material in the garage; the private copy exists regardless.
        EXPECT_EQ(body->sharedMaterial(), bodyMat);
        ASSERT_TRUE(painter->newMat);
        EXPECT_NE(painter->newMat, bodyMat);
        EXPECT_EQ(painter->newMat->color, kFactory);  // copied before painting
    }
}

TEST_F(PainterScene, MenuWithNothingStoredOrAnUnreadableValueShowsTheDefault) {
    setLevelScore(500);
    world.prefs().setString("CarColor2", "0,5;0,5");
    buildCar(0);
    EXPECT_EQ(bodyMat->color, VehicleColorPainter::GetDefaultColor());
    EXPECT_TRUE(world.log().hasLineContaining("CarColor2"));
}

TEST_F(PainterScene, OfflineMapCarTakesItsStoredColourOnAPrivateMaterial) {
    store(kStored);
    buildCar(1, /*withView=*/true);
    ASSERT_TRUE(painter->newMat);
    EXPECT_EQ(painter->newMat->color, kStored);
    EXPECT_EQ(bodyMat->color, kFactory);  // the shared material is left alone in a map
    // One slot: replaced. Two slots: only the body's slot.
    EXPECT_EQ(body->sharedMaterial(), painter->newMat);
    ASSERT_EQ(trim->materials.size(), 2u);
    EXPECT_EQ(trim->materials[0], trimMat);
    EXPECT_EQ(trim->materials[1], painter->newMat);
    // No room, so no owner: the failure line names nobody.
    EXPECT_TRUE(world.log().hasLine("Setting Color Failed For "));
}

TEST_F(PainterScene, SetBodyColorPaintsTheSharedMaterialAndFlushes) {
    veltest::TempDir dir;
    vel::World disk{vel::WorldConfig{"disk", dir.path()}};
    disk.registerScene(0, "menu", [&](vel::World& w) {
        vel::SceneObject& car = w.create("Car");
        bodyMat = vel::Material::make(kFactory);
        w.create("Body", &car).add<vel::MeshRenderer>(vel::Mesh::box(), bodyMat);
        painter = &ensureColorPainter(car, 3, "Body");
    });
    disk.loadScene(0);
    disk.advance(2, progtest::kFrame);
    painter->SetBodyColor({0.5f, 0.25f, 1, 1});
    EXPECT_EQ(bodyMat->color, Color(0.5f, 0.25f, 1, 1));
    EXPECT_EQ(painter->GetPlayersColor(), "0.5,0.25,1,1");

    vel::Prefs onDisk(dir.path());
    onDisk.load();
    EXPECT_EQ(onDisk.getString("CarColor3", ""), "0.5,0.25,1,1");
}

TEST_F(PainterScene, GetPlayersColorFallsBackToTheDefaultString) {
    buildCar(0);
    EXPECT_EQ(painter->GetPlayersColor(), "0.2367391,0.3834098,0.5283019,1");
    store(Color::red());
    EXPECT_EQ(painter->GetPlayersColor(), "1,0,0,1");
}

TEST_F(PainterScene, ACarWithoutABodyMaterialIsReportedNotPainted) {
    load(1, [this](vel::World& w) { painter = &w.create("Bare").add<VehicleColorPainter>(); });
    EXPECT_FALSE(painter->newMat);
    EXPECT_TRUE(world.log().hasLineContaining("no body material"));
}

// The map paint of a car from what its owner published.
TEST(MapPaint, OwnersPublishedColourWinsOverAnythingStoredHere) {
    vel::NetPlayer owner(2, "Bob", false);
    owner.mergeProperties({{"PlayerColor", vel::NetValue("1,0,0,1")}});
    bool readable = false;
    EXPECT_EQ(VehicleColorPainter::mapPaint(&owner, false, kStored, &readable), Color::red());
    EXPECT_TRUE(readable);
    EXPECT_EQ(VehicleColorPainter::mapPaint(&owner, true, kStored), Color::red());
}

TEST(MapPaint, FallBacksWhenTheOwnersColourIsMissingOrUnreadable) {
    struct Case {
        const char* what;
        vel::NetProperties props;
    } cases[] = {
        {"nothing published", {}},
        {"not text", {{"PlayerColor", vel::NetValue(int32_t{5})}}},
        {"not a colour string", {{"PlayerColor", vel::NetValue("blue")}}},
        {"too few pieces", {{"PlayerColor", vel::NetValue("1,0,0")}}},
    };
    for (auto& c : cases) {
        vel::NetPlayer owner(3, "Ann", false);
        owner.mergeProperties(c.props);
        bool readable = true;
        // Somebody else's car: the default paint. The player's own car: what this device stored.
        EXPECT_EQ(VehicleColorPainter::mapPaint(&owner, false, kStored, &readable),
                  VehicleColorPainter::GetDefaultColor())
            << c.what;
        EXPECT_FALSE(readable) << c.what;
        EXPECT_EQ(VehicleColorPainter::mapPaint(&owner, true, kStored), kStored) << c.what;
    }
    // No owner at all (offline): the car is the local player's.
    EXPECT_EQ(VehicleColorPainter::mapPaint(nullptr, true, kStored), kStored);
}
