// The race start zone: a trigger volume where the car this device drives is offered to start a
// race, or, while another player's race waits, to join it. Remote cars and offline play are
// ignored. Its panels follow the race: an offer the race state no longer allows (a start while a
// race is on, a join nobody can answer, anything without a room) goes at the next frame, and the
// start offer comes back when the race ends with the car still inside. The engine calls the
// overlap handlers after each physics step, onFrame once a frame.
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Label;
class SceneObject;
} // namespace vel

namespace game {

class CarRaceMainCollider : public vel::Component {
public:
    static constexpr const char* kZoneText = "The race is waiting for players to join. Do you want to join?";

    vel::Ref<vel::Label> txtReport;             // the zone's message (may be the race report line)
    vel::Ref<vel::SceneObject> objStartRacePanel;  // its button calls CarRaceManager::PrepareRace
    vel::Ref<vel::SceneObject> objJoinRacePanel;   // its button calls CarRaceManager::JoinRace

protected:
    void onOverlapBegin(vel::Collider& other) override;
    void onOverlapEnd(vel::Collider& other) override;
    void onFrame() override;

private:
    // The local car behind `other`, after the debug lines of `entering`; null when it is not one.
    vel::SceneObject* visitor(vel::Collider& other, bool entering);
    void hideJoin();

    vel::Ref<vel::SceneObject> inside_;  // the local car while it stands in the zone
};

} // namespace game
