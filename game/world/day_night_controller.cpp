/*
 * Keeps one hour value and derives the lighting from it in UpdateDayTime, which runs at the start
 * and after every step. The message handlers are registered in onCreate, before onStart may ask
 * the master client for its hour. An accepted answer only overwrites the hour; the next step
 * carries it to the lights.
 */
#include "game/world/day_night_controller.h"

#include <cmath>
#include <string>

#include "game/entry/network_manager.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/reflection_probe.h"

namespace game {
namespace {
constexpr float kDegreesPerHour = 360.0f / DayNightController::kHoursPerDay;
// Dawn and dusk each last exactly one hour, so UpdateDayTime uses hour differences directly as
// 0..1 fractions. Other lengths would need a division there.
constexpr float kNightEnd = 6.0f, kDayStart = 7.0f, kDayEnd = 20.0f, kNightStart = 21.0f;
} // namespace

void DayNightController::onCreate() {
    if (!view) view = object().get<vel::NetworkView>();
    vel::NetworkView* v = view.get();
    // Without a view no handler is registered and onStart sends nothing, but the local clock still
    // runs.
    if (!v) {
        world().log().error("DayNightController: no network view; the clock is never shared");
        return;
    }
    using Info = const vel::NetMessageInfo&;
    v->onRpc<>(std::string(kWhatTimeIsIt), [this](Info i) { WhatTimeIsIt(i); }, this);
    v->onRpc<float>(std::string(kTimeIs), [this](float t, Info i) { TimeIs(t, i); }, this);
}

bool DayNightController::online() const {
    const NetworkManager* nm = NetworkManager::Instance(world());
    return nm && nm->isMultiplayer;
}

void DayNightController::onStart() {
    time = startTime;
    // Applied at once, so the scene is lit for the start hour before the first step.
    UpdateDayTime();
    if (!online() || !view) return;
    const vel::RoomClient* rc = world().findSystem<vel::RoomClient>();
    if (rc && rc->inRoom() && rc->playerCount() >= 2) view->rpc(kWhatTimeIsIt, vel::RpcTargets::MasterClient);
}

void DayNightController::WhatTimeIsIt(const vel::NetMessageInfo& info) {
    const vel::RoomClient* rc = world().findSystem<vel::RoomClient>();
    // Only the master client answers, and only to the player who asked, so the other clocks are
    // not disturbed.
    if (!rc || !rc->isMasterClient() || !info.sender || !view) return;
    view->rpc(kTimeIs, vel::RpcTarget(info.sender), time);
}

// Every clock in the room may adopt this hour: only the master client's, and only a real hour
// (a NaN would stop the clock for good, a huge value would keep it at night).
void DayNightController::TimeIs(float _time, const vel::NetMessageInfo& info) {
    if (!info.sender || !info.sender->isMaster()) {
        world().log().warn("DayNightController: \"TimeIs\" from a player who is not the master client ignored");
        return;
    }
    // The finite test is needed because both range comparisons are false for NaN. Exactly 24
    // passes and wraps on the next step.
    if (!std::isfinite(_time) || _time < 0.0f || _time > kHoursPerDay) {
        world().log().warn("DayNightController: \"TimeIs\" with no hour of the day ignored");
        return;
    }
    time = _time;
}

void DayNightController::onStep() {
    // The clock passes 24 by less than a step before it wraps: the excess is dropped.
    if (time >= kHoursPerDay) time = 0.0f;
    // Added per step without scaling by time. At speed 0.1, an hour of 24.05 is shown for one
    // step, then becomes 0.1.
    time += speed;
    UpdateDayTime();
}

bool DayNightController::lampsLit(float hour) {
    constexpr float kLampsOn = (kDayEnd + kNightStart) * 0.5f, kLampsOff = (kNightEnd + kDayStart) * 0.5f;
    // Joined with "or" because the lit span runs across midnight.
    return hour >= kLampsOn || hour <= kLampsOff;
}

void DayNightController::UpdateDayTime() {
    const float t = time;
    float blend = 1.0f, sunBase = 0.0f, probe = RP_MinIntensity;
    const float span = RP_MaxIntensity - RP_MinIntensity;
    if (t <= kNightEnd || t >= kNightStart) {
        // night: the defaults above
    } else if (t < kDayStart) {
        // At 6.25 the blend is 0.75, the sun 0.25 and the probe, with default limits, 0.1 + 1.9 *
        // 0.25 = 0.575.
        blend = kDayStart - t;
        sunBase = t - kNightEnd;
        probe = RP_MinIntensity + span * (t - kNightEnd);
    } else if (t <= kDayEnd) {
        blend = 0.0f;
        sunBase = 1.0f;
        probe = RP_MaxIntensity;
    } else {
        // Dusk mirrors dawn: at 20.25 the blend is 0.25 and the sun 0.75. Both ends meet the
        // neighbouring branches without a jump.
        blend = t - kDayEnd;
        sunBase = kNightStart - t;
        probe = RP_MinIntensity + span * (kNightStart - t);
    }
    if (sky) sky->setFloat(std::string(kBlend), blend);
    const bool lit = lampsLit(t);
    for (auto& l : streetLamps)
        if (vel::Light* lamp = l.get(); lamp && lamp->enabled() != lit) lamp->setEnabled(lit);
    if (vel::ReflectionProbe* p = reflectionProbe.get()) p->intensity = probe;
    if (vel::Light* s = sun.get()) {
        s->intensity = sunBase * sunIntensity;
        // Each hour turns the sun 15 degrees, so 24 gives a full circle and the wrap to 0 causes
        // no visible leap.
        s->object().setRotation(vel::Quat::euler(kDegreesPerHour * t - sunAngleOffset, 0.0f, 0.0f));
    }
}

} // namespace game
