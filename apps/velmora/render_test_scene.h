// The renderer's own test scene (build index 90): a lit box on a ground plane under a day sky,
// a point light, particles, a name tag, a corner camera, a rich-text label in three colours,
// a slider and a button. Used by screenshot tests and to eyeball the renderer.
#pragma once

namespace vel {
class World;
}

namespace velmora {

inline constexpr int kRenderTestScene = 90;

void registerRenderTestScene(vel::World& world);

} // namespace velmora
