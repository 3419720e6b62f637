// The map HUD's on-screen steering wheel, where the steer buttons sit, and the selector that
// shows it or the buttons by the player's control type. Called by the car HUD's builder.
#pragma once

namespace vel {
class SceneObject;
}

namespace game {

struct CarHud;
class CarDriver;

void addSteerWheel(vel::SceneObject& buttonsGroup, CarHud& hud, CarDriver& driver);

} // namespace game
