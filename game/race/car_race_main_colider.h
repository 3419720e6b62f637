// The race start zone: a trigger volume where the car this device drives is offered to start a
// race, or, while another player's race waits, to join it. Remote cars and offline play are
// ignored. The engine calls the overlap handlers after each physics step.
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Label;
class SceneObject;
} // namespace vel

namespace game {

class CarRaceMainColider : public vel::Component {
public:
    static constexpr const char* kZoneText = "The race is waiting for players to join. Do you want to join?";

    vel::Ref<vel::Label> txtReport;             // the zone's message (may be the race report line)
    vel::Ref<vel::SceneObject> objStartRacePanel;  // its button calls CarRaceManager::PrepareRace
    vel::Ref<vel::SceneObject> objJoinRacePanel;   // its button calls CarRaceManager::JoinRace

protected:
    void onOverlapBegin(vel::Collider& other) override;
    void onOverlapEnd(vel::Collider& other) override;

private:
    // The local car behind `other`, after the debug lines of `entering`; null when it is not one.
    vel::SceneObject* visitor(vel::Collider& other, bool entering);
};

} // namespace game
