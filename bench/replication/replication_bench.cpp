// Car replication figures:
//  1. cost of one remote copy's correction step (a following copy's drive), per car-step,
//     against plain body writes (setPosition + setRotation) in the same run;
//  2. position error of a remote copy against its owner over a scripted drive at send rate 5,
//     with 0, 100 and 250 ms of round trip added by the room server's delay option and 5 % of
//     its stream packets lost, for a copy on the held rule (a simulated body pulled toward a
//     target that moves on) and a following copy, side by side; with the copy's mean lead along
//     the owner's direction of travel (negative: behind) and the copy's worst tilt.
// Usage: bench_replication [drive seconds = 60]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "game/content/cars.h"
#include "game/content/test_track.h"
#include "game/netsync/car_lag_compensation.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/net/net_stream.h"
#include "platform/net/room_client.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/rigid_body.h"
#include "server/embedded_server.h"

using Clock = std::chrono::steady_clock;
using vel::Quat;
using vel::Vec3;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr const char* kApp = "be0cbe0c-0000-4000-8000-00000000c003";

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---------------------------------------------------------------- correction cost

void correctionCost() {
    constexpr int kCars = 200;
    constexpr int kRounds = 20000;
    vel::World world{vel::WorldConfig{"bench"}};
    vel::WorldScope scope(world);
    std::vector<game::CarLagCompensation*> reps;
    std::vector<vel::RigidBody*> bodies;
    for (int i = 0; i < kCars; ++i) {
        vel::SceneObject& o = world.create("Car");
        o.setPosition({static_cast<float>(i) * 6.0f, 5.0f, 0.0f});
        auto& b = o.add<vel::RigidBody>();
        b.setUseGravity(false);
        o.add<vel::BoxCollider>().setSize({1.8f, 1.2f, 4.0f});
        auto& r = o.add<game::CarLagCompensation>();
        r.body = &b;
        reps.push_back(&r);
        bodies.push_back(&b);
    }
    world.advance(2, kFrame);  // the bodies are in the simulation
    for (auto* r : reps) {
        vel::NetStream s({vel::NetValue(r->body->position() + Vec3{5e4f, 0, 0}), vel::NetValue(Quat::identity()),
                          vel::NetValue(Vec3{})});
        r->readState(s, 0, 0);
    }
    // The targets alternate between two rotations 170 degrees apart, so every step turns.
    const Quat a = Quat::identity(), b = Quat::euler(0, 170, 0);
    auto t0 = Clock::now();
    for (int k = 0; k < kRounds; ++k)
        for (auto* r : reps) {
            r->networkRotation = (k & 1) ? a : b;
            r->correct(vel::Time::kFixedStep);
        }
    const double correctNs = secondsSince(t0) * 1e9 / (static_cast<double>(kRounds) * kCars);

    t0 = Clock::now();
    for (int k = 0; k < kRounds; ++k)
        for (auto* body : bodies) {
            const Vec3 p = body->position();
            body->setPosition(p + Vec3{0.02f, 0, 0});
            body->setRotation((k & 1) ? a : b);
        }
    const double baseNs = secondsSince(t0) * 1e9 / (static_cast<double>(kRounds) * kCars);
    std::printf("correction step: %.0f ns per car-step (%d cars x %d steps); plain body writes %.0f ns; ratio %.2f\n",
                correctNs, kCars, kRounds, baseNs, correctNs / baseNs);
}

// ---------------------------------------------------------------- scripted drive

struct Side {
    vel::World world;
    vel::RoomClient* rc = nullptr;
    explicit Side(const char* name) : world(vel::WorldConfig{name}) {
        vel::WorldScope scope(world);
        game::registerCarTemplates(world);
        game::buildTestTrackGround(world);
        rc = &world.system<vel::RoomClient>();
        rc->setSendRate(5);
    }
    vel::SceneObject* car() {
        auto all = world.findAll<game::VehicleControl>();
        return all.empty() ? nullptr : &all[0]->object();
    }
};

// Frames for every side until `done` holds or `seconds` pass.
template <class Done>
bool pump(std::vector<Side*> sides, Done done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        for (Side* s : sides) s->world.runFrame(kFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

struct Errors {
    double mean = 0, p95 = 0, p99 = 0, max = 0;
    double lead = 0;  // m, mean along the owner's travel while it moves
    static Errors of(std::vector<double> e, const std::vector<double>& leads) {
        Errors out;
        if (!leads.empty()) {
            for (double x : leads) out.lead += x;
            out.lead /= static_cast<double>(leads.size());
        }
        if (e.empty()) return out;
        double sum = 0;
        for (double x : e) sum += x;
        out.mean = sum / static_cast<double>(e.size());
        std::sort(e.begin(), e.end());
        auto at = [&](double q) { return e[static_cast<size_t>(q * static_cast<double>(e.size() - 1))]; };
        out.p95 = at(0.95);
        out.p99 = at(0.99);
        out.max = e.back();
        return out;
    }
};

struct DriveResult {
    bool ok = false;
    Errors held, moving;  // the copy on the held rule; the following copy
    float heldTilt = 0, movingTilt = 0;  // degrees, worst
    double meanSpeed = 0, distance = 0;
    uint64_t received = 0;  // stream messages the moving viewer got
    bool offTrack = false;
};

// One owner and two viewers in a room, each viewer replicating with one of the two rules, so both see the same drive through the same network. The owner weaves down the
// straight while its speed follows a slow wave between about 3 and 27 m/s; frames run at
// real-time pace so message ages are real. The server delays and drops what it sends.
DriveResult drive(int addedRoundTripMs, float lossPercent, double seconds) {
    vel::ServerConfig sc;
    sc.bindAddress = "127.0.0.1";
    sc.port = 0;
    sc.apps = {{kApp, 10}};
    sc.logLevel = vel::LogLevel::Warn;
    sc.incoming.delayMs = addedRoundTripMs / 2;
    sc.outgoing.delayMs = addedRoundTripMs - addedRoundTripMs / 2;
    sc.outgoing.lossPercent = lossPercent;
    vel::EmbeddedServer server(sc);
    DriveResult out;
    if (!server.start()) return out;
    Side owner("owner"), held("held"), moving("moving");
    std::vector<Side*> all{&owner, &held, &moving};
    for (Side* s : all) {
        s->rc->settings().appId = kApp;
        s->rc->settings().host = "127.0.0.1";
        s->rc->settings().port = server.port();
        if (!s->rc->connect() || !pump(all, [&] { return s->rc->isReady(); }, 5)) return out;
        s->rc->joinOrCreateRoom("Bench");
        if (!pump(all, [&] { return s->rc->inRoom(); }, 5)) return out;
    }

    vel::SceneObject* car = nullptr;
    {
        vel::WorldScope scope(owner.world);
        car = owner.rc->instantiate(game::kHatchbackTemplate, game::test_track::kStart, Quat::identity());
    }
    if (!car) return out;
    auto* vc = car->get<game::VehicleControl>();
    vc->takeControl();
    vc->setEnabled(true);
    if (!pump(all, [&] { return held.car() && moving.car(); }, 5)) return out;
    vel::SceneObject* heldCopy = held.car();
    vel::SceneObject* movingCopy = moving.car();
    heldCopy->get<game::CarLagCompensation>()->follow = false;
    pump(all, [] { return false; }, 1.5);  // settled on its wheels, streams flowing
    auto* body = car->get<vel::RigidBody>();

    std::vector<double> heldErrors, movingErrors, heldLeads, movingLeads;
    heldErrors.reserve(static_cast<size_t>(seconds * 60) + 1);
    movingErrors.reserve(static_cast<size_t>(seconds * 60) + 1);
    const Vec3 start = car->position();
    double speedSum = 0;
    const auto t0 = Clock::now();
    const int frames = static_cast<int>(seconds * 60);
    for (int i = 1; i <= frames; ++i) {
        const double t = i * static_cast<double>(kFrame);
        const float target = 15.0f - 12.0f * static_cast<float>(std::cos(2.0 * vel::kPi * t / 20.0));
        const float speed = body->velocity().length();
        // A weave about the straight's middle line, held on it by heading and offset.
        const Vec3 p = car->position();
        float yaw = car->eulerAngles().y;
        if (yaw > 180.0f) yaw -= 360.0f;
        const float weave = 0.3f * static_cast<float>(std::sin(2.0 * vel::kPi * t / 6.0));
        vc->intent().steer = vel::math::clamp(weave - 0.02f * p.x - 0.03f * yaw, -1.0f, 1.0f);
        out.offTrack = out.offTrack || std::fabs(p.x) > 190.0f || p.y < -1.0f;
        vc->intent().accelForward = speed < target ? 1.0f : 0.0f;
        vc->intent().accelBack = speed > target + 3.0f ? -1.0f : 0.0f;
        for (Side* s : all) s->world.runFrame(kFrame);
        heldErrors.push_back(Vec3::distance(car->position(), heldCopy->position()));
        movingErrors.push_back(Vec3::distance(car->position(), movingCopy->position()));
        auto tilt = [](const vel::SceneObject* o) {
            return std::acos(std::clamp(o->up().y, -1.0f, 1.0f)) * vel::kRad2Deg;
        };
        out.heldTilt = std::max(out.heldTilt, tilt(heldCopy));
        out.movingTilt = std::max(out.movingTilt, tilt(movingCopy));
        if (const Vec3 v = body->velocity(); v.length() > 1.0f) {
            const Vec3 along = v.normalized();
            heldLeads.push_back(Vec3::dot(heldCopy->position() - car->position(), along));
            movingLeads.push_back(Vec3::dot(movingCopy->position() - car->position(), along));
        }
        speedSum += speed;
        std::this_thread::sleep_until(t0 + std::chrono::duration<double>(t));
    }
    out.distance = Vec3::distance(start, car->position());
    out.meanSpeed = speedSum / frames;
    out.held = Errors::of(std::move(heldErrors), heldLeads);
    out.moving = Errors::of(std::move(movingErrors), movingLeads);
    out.received = moving.rc->stats().streamMessagesReceived;
    out.ok = true;
    for (Side* s : all) s->rc->disconnect();
    pump(all, [] { return false; }, 0.2);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(5.0, std::atof(argv[1])) : 60.0;
    constexpr float kLoss = 5.0f;
    vel::Log::configureProcess(vel::LogLevel::Warn);
    correctionCost();
    std::fflush(stdout);
    std::printf("scripted drive, %.0f s at send rate 5, %.0f %% of the server's stream packets lost; copy error "
                "against the owner every frame, m\n",
                seconds, static_cast<double>(kLoss));
    std::printf("| added round trip | copy | mean | p95 | p99 | worst | mean lead | worst tilt, degrees |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (int rtt : {0, 100, 250}) {
        const DriveResult r = drive(rtt, kLoss, seconds);
        if (!r.ok) {
            std::printf("drive with +%d ms round trip: could not be set up\n", rtt);
            return 1;
        }
        for (const auto& [name, e, tilt] :
             {std::tuple{"held rule", r.held, r.heldTilt}, std::tuple{"following", r.moving, r.movingTilt}})
            std::printf("| %d ms | %s | %.2f | %.2f | %.2f | %.2f | %+.2f | %.1f |\n", rtt, name, e.mean, e.p95, e.p99,
                        e.max, e.lead, static_cast<double>(tilt));
        std::printf("  (mean speed %.1f m/s, %.0f m, %llu stream messages received%s)\n", r.meanSpeed, r.distance,
                    static_cast<unsigned long long>(r.received), r.offTrack ? ", left the track!" : "");
        std::fflush(stdout);
    }
    return 0;
}
