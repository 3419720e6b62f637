// Other players' cars in a world nobody watches (a headless bot's): a copy there needs only what
// moves it, its body and network view and what that view feeds, and what the bot's own car
// can run into, its colliders. Everything else of it (meshes, lamps, sounds, particles, name
// tag, mini-map icon, wheels, controller, damage) goes before it starts, so a world holding
// the 199 cars of a full room keeps a few kilobytes of each instead of a whole car.
#pragma once

namespace vel {
class SceneObject;
class World;
}

namespace game {

// Takes from `copy` (just built, none of its components created yet) every component that is
// not a rigid body, a collider (wheels excepted), a network view or an observer of one, and
// every object left with none of those in its subtree.
void trimToBareCopy(vel::SceneObject& copy);

// From now on every remote copy `world`'s room client makes is trimmed so.
void makeRemoteCopiesBare(vel::World& world);

} // namespace game
