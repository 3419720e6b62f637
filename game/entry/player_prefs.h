// The player record: every settings-store key the game reads or writes, in one place.
// The names are stored on players' devices: never change their spelling.
#pragma once

#include <string>
#include <string_view>

namespace game::keys {

// One value per device.
inline constexpr std::string_view PlayerName = "PlayerName";    // string; "" = first run not completed
inline constexpr std::string_view PlayerGuid = "PlayerGuid";    // int; 1 once the guide panel was dismissed
inline constexpr std::string_view PlayerLevel = "PlayerLevel";  // int; the level score (level = value / 100)
inline constexpr std::string_view XP = "XP";                    // int; the XP balance, spent on upgrades
inline constexpr std::string_view SelectedCar = "SelectedCar";  // int; index into the car lists

// Per-car base names: the key is the base name followed by the car id (see carKey).
inline constexpr std::string_view CarColor = "CarColor";      // string; colour string
inline constexpr std::string_view CarPower = "CarPower";      // float; engine power upgrade
inline constexpr std::string_view ShiftPower = "ShiftPower";  // float; shift power upgrade
inline constexpr std::string_view MaxSpeed = "MaxSpeed";      // float; top speed upgrade
inline constexpr std::string_view BrakePower = "BrakePower";  // float; brake power upgrade

// Settings panel.
inline constexpr std::string_view ControlType = "ControlType";                              // int; 0 buttons, 1 wheel
inline constexpr std::string_view CameraDistance = "CameraDistance";                        // float; far clip
inline constexpr std::string_view CameraDistanceFromVehicle = "CameraDistanceFromVehicle";  // float; follow distance
inline constexpr std::string_view RealTimeLightsRange = "RealTimeLightsRange";              // float; head light range
inline constexpr std::string_view SpeedEffect = "SpeedEffect";                              // int; 0 or 1
inline constexpr std::string_view RealTimeShadows = "RealTimeShadows";                      // int; 0 or 1
inline constexpr std::string_view ScreenW = "ScreenW";                                      // int; pixels
inline constexpr std::string_view ScreenH = "ScreenH";                                      // int; pixels
// The keyboard's bindings, one string per action: its key names joined by "," (two slots, an
// empty slot left empty: "Up,W", "Space,"), names as vel::keyName gives them.
inline constexpr std::string_view KeyGas = "KeyGas";
inline constexpr std::string_view KeyBrake = "KeyBrake";
inline constexpr std::string_view KeySteerLeft = "KeySteerLeft";
inline constexpr std::string_view KeySteerRight = "KeySteerRight";
inline constexpr std::string_view KeyHandBrake = "KeyHandBrake";
inline constexpr std::string_view KeyBoost = "KeyBoost";
inline constexpr std::string_view KeyResetCar = "KeyResetCar";
inline constexpr std::string_view KeyCameraView = "KeyCameraView";
inline constexpr std::string_view KeyPoliceLights = "KeyPoliceLights";
inline constexpr std::string_view KeyRestartMap = "KeyRestartMap";
inline constexpr std::string_view KeyPause = "KeyPause";
// float; the UI's text size, 0.85..1.5 (1 is the designed size)
inline constexpr std::string_view TextScale = "TextScale";

// The car id: the text form of a car's vehicleID (2 -> "2", never "2.0").
std::string carId(float vehicleID);
// A per-car key: base name + car id ("CarPower" and 2 -> "CarPower2").
std::string carKey(std::string_view base, float vehicleID);

} // namespace game::keys
