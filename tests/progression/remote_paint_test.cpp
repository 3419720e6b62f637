#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/progression/vehicle_color_painter.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "server/embedded_server.h"

using game::VehicleColorPainter;
using vel::Color;

namespace {

constexpr const char* kApp = "c0c0c0c0-0000-4000-8000-000000000007";
constexpr float kCarId = 7;
constexpr const char* kCarKey = "CarColor7";
constexpr Color kStoredHere{0, 1, 0, 1};  // what every client stored for this car model

// One game client in a map scene, with a paintable car template.
struct Client {
    std::unique_ptr<vel::World> world;
    vel::RoomClient* rc = nullptr;

    Client(const std::string& name, uint16_t port) {
        world = std::make_unique<vel::World>(vel::WorldConfig{name});
        vel::WorldScope scope(*world);
        world->log().startCapture();
        world->prefs().setString(kCarKey, VehicleColorPainter::StringFromColor(kStoredHere));
        world->registerTemplate("PaintCar", [](vel::World& w) -> vel::SceneObject& {
            vel::SceneObject& car = w.create("PaintCar");
            car.add<vel::NetworkView>();
            w.create("Body", &car).add<vel::MeshRenderer>(vel::Mesh::box(), vel::Material::make(Color::white()));
            game::ensureColorPainter(car, kCarId, "Body");
            return car;
        });
        world->registerScene(1, "map", [](vel::World&) {});
        world->loadScene(1);
        world->runFrame(1.0f / 60);
        rc = &world->system<vel::RoomClient>();
        rc->settings().appId = kApp;
        rc->settings().port = port;
        rc->setNickname(name);
    }
    void frame() { world->runFrame(1.0f / 60); }
    // The paint of every car this client sees whose owner has that nickname.
    std::vector<Color> paintOf(const std::string& owner) {
        std::vector<Color> out;
        for (auto* p : world->findAll<VehicleColorPainter>()) {
            auto* view = p->object().get<vel::NetworkView>();
            auto o = view ? view->owner() : nullptr;
            if (o && o->nickname() == owner && p->newMat) out.push_back(p->newMat->color);
        }
        return out;
    }
};

bool pumpUntil(std::vector<Client*> clients, const std::function<bool()>& done, double seconds = 5.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        for (Client* c : clients) c->frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

bool enter(std::vector<Client*> all, Client& c) {
    if (!c.rc->connect() || !pumpUntil(all, [&] { return c.rc->isReady(); })) return false;
    return c.rc->joinOrCreateRoom("PaintRoom") && pumpUntil(all, [&] { return c.rc->inRoom(); });
}

// Spawns a car the way the game scene does: instantiate, then publish the paint.
void spawn(Client& c, bool publish) {
    vel::WorldScope scope(*c.world);
    vel::SceneObject* car = c.rc->instantiate("PaintCar", {}, vel::Quat::identity());
    ASSERT_NE(car, nullptr);
    if (publish) c.rc->setPlayerProperties({{"PlayerColor", vel::NetValue("1,0,0,1")}});
}

} // namespace

TEST(RemotePaint, EveryCarWearsItsOwnersPublishedColour) {
    vel::ServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    config.apps = {{kApp, 20}};
    config.logLevel = vel::LogLevel::Warn;
    vel::EmbeddedServer server(config);
    ASSERT_TRUE(server.start());

    Client ann("Ann", server.port()), bob("Bob", server.port()), cid("Cid", server.port());
    std::vector<Client*> all{&ann, &bob, &cid};
    ASSERT_TRUE(enter(all, ann));
    ASSERT_TRUE(enter(all, bob));

    // Ann publishes red right after her car appears; Bob publishes nothing.
    spawn(ann, true);
    spawn(bob, false);
    auto everyoneSees = [&](Client& c) { return c.paintOf("Ann").size() == 1 && c.paintOf("Bob").size() == 1; };
    ASSERT_TRUE(pumpUntil(all, [&] { return everyoneSees(ann) && everyoneSees(bob); }));

    // Ann's car is red everywhere, whatever anyone stored for the model.
    EXPECT_EQ(ann.paintOf("Ann")[0], Color::red());
    EXPECT_EQ(bob.paintOf("Ann")[0], Color::red());
    // Bob's car: the default paint for others, his own stored colour on his device.
    EXPECT_EQ(ann.paintOf("Bob")[0], VehicleColorPainter::GetDefaultColor());
    EXPECT_TRUE(ann.world->log().hasLine("Setting Color Failed For Bob"));
    EXPECT_EQ(bob.paintOf("Bob")[0], kStoredHere);

    // A player who joins later sees both cars as the others do.
    ASSERT_TRUE(enter(all, cid));
    ASSERT_TRUE(pumpUntil(all, [&] { return everyoneSees(cid); }));
    EXPECT_EQ(cid.paintOf("Ann")[0], Color::red());
    EXPECT_EQ(cid.paintOf("Bob")[0], VehicleColorPainter::GetDefaultColor());

    // Paint is fixed at the car's start: a later change of the property is not followed.
    {
        vel::WorldScope scope(*ann.world);
        ann.rc->setPlayerProperties({{"PlayerColor", vel::NetValue("0,0,1,1")}});
    }
    pumpUntil(all, [] { return false; }, 0.3);
    EXPECT_EQ(bob.paintOf("Ann")[0], Color::red());
    for (Client* c : all) c->rc->disconnect();
    pumpUntil(all, [&] { return !ann.rc->isConnected() && !bob.rc->isConnected() && !cid.rc->isConnected(); }, 2.0);
}
