// The drivable car templates: a hatchback, a sports car and a police car, drawn with lofted shells
// (car_bodies.h) over unchanged chassis and cabin colliders, built from generated
// meshes. Each copy carries a rigid body, a switched-off VehicleControl in touch mode (the game
// scene enables it on the car this device drives; tests and the test track enable it themselves),
// four wheel models, brake and reverse lights, engine, boost and gear sounds, two boost flames,
// camera viewpoints and a cabin steering wheel; its root is tagged "Player".
#pragma once

#include <span>
#include <string_view>

namespace vel {
class World;
}

namespace game {

inline constexpr std::string_view kHatchbackTemplate = "Hatchback";
inline constexpr std::string_view kSportsCarTemplate = "SportsCar";
inline constexpr std::string_view kPoliceCarTemplate = "PoliceCar";
// The per-wheel dust and smoke copied by the controller on a wheel's first ground contact.
inline constexpr std::string_view kWheelDustTemplate = "WheelDust";

// Surface tags that the cars' ground kinds match.
inline constexpr std::string_view kStreetTag = "street";
inline constexpr std::string_view kGrassTag = "grass";
inline constexpr std::string_view kDirtTag = "dirt";

// Names of parts inside a car copy that other components look for.
inline constexpr std::string_view kCarBodyPart = "Body";             // painted shell (MeshRenderer)
inline constexpr std::string_view kHeadLightsPart = "HeadLights";    // parent of the head lights
inline constexpr std::string_view kPoliceLightsPart = "PoliceLights";  // parent of the red and blue lights

struct CarTemplateInfo {
    std::string_view templateName;
    float vehicleID;  // the car id in per-car keys; distinct whole numbers
};

// The cars in garage order (index = "SelectedCar").
std::span<const CarTemplateInfo> carTemplates();

void registerCarTemplates(vel::World& world);

} // namespace game
