// What every car template gets on top of its drawn body: the head-light switch, a police car's
// flashing lights and siren, and the body damage its entry names (a shell that gives at every
// contact point, or parts that dent around a hit's first contact, with one crash sound). Called
// once by the car builder, after the car's parts exist.
#pragma once

namespace vel {
class SceneObject;
class World;
} // namespace vel

namespace game {

// How a car takes knocks.
struct CarDamageModel {
    bool shellGivesEverywhere = false;  // the shell deforms at every contact point, with every crash
                                        // sound; false: the shell and bumpers dent round the first contact
    int crashSound = 0;                 // the one crash sound of denting parts, 0..2
};

void equipCar(vel::World& world, vel::SceneObject& car, const CarDamageModel& damage);

} // namespace game
