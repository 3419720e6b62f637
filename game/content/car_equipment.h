// What every car template gets on top of its drawn body: the head-light switch, a police car's
// flashing lights and siren, and the body damage of its kind (the hatchback and the police car
// dent around a hit's first contact, the sports car's shell gives at every contact point). Called
// once by the car builder, after the car's parts exist.
#pragma once

namespace vel {
class SceneObject;
class World;
} // namespace vel

namespace game {

void equipCar(vel::World& world, vel::SceneObject& car);

} // namespace game
