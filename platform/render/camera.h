// A view into the scene. The renderer draws every active camera each frame in order of depth,
// into its normalised viewport rectangle of the window (a second camera with a small rect
// draws a corner view such as a mini-map). Its object's draw pose is the eye.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/render/mat4.h"

namespace vel {

// Normalised window rectangle, origin bottom-left, 0..1.
struct ViewRect {
    float x = 0, y = 0, width = 1, height = 1;
};

enum class ClearMode {
    Sky,        // the world's sky material, else the clear colour
    Color,      // clearColor
    DepthOnly,  // keeps what earlier cameras drew
};

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit length
};

class Camera : public Component {
public:
    // Tag that marks the main camera.
    static constexpr const char* kMainCameraTag = "MainCamera";

    float fieldOfView = 60.0f;          // vertical, degrees, 1..179
    float nearClip = 0.3f;              // metres
    float farClip = 1000.0f;            // metres; fog reaches full strength here
    bool orthographic = false;
    float orthographicSize = 5.0f;      // half the view height, metres (orthographic only)
    ClearMode clearMode = ClearMode::Sky;
    Color clearColor{0.19f, 0.30f, 0.47f, 1.0f};
    float depth = 0.0f;                 // lower depths draw first
    ViewRect viewport{};                // part of the window drawn into
    uint32_t cullingMask = 0xffffffffu; // bit n draws objects of layer n
    bool renderShadows = true;          // sun shadows in this view (when the quality level has them)
    // What the view is about (a followed car): what stands on the line of sight from the eye to
    // a little before this point, within cutawayRadius of it, is dithered away. 0 = off.
    Vec3 cutawayTarget{};
    float cutawayRadius = 0.0f;

    // The main camera of a world: the first active, enabled camera whose object is tagged
    // "MainCamera", else the first active, enabled camera with the lowest depth; null if none.
    static Camera* main(World& w);

    bool drawsLayer(int layer) const { return layer >= 0 && layer < 32 && (cullingMask >> layer) & 1u; }
    // Aspect ratio (width / height) of the viewport for a screen of that size in pixels.
    float aspect(int screenWidth, int screenHeight) const;
    Mat4 viewMatrix() const;
    Mat4 projectionMatrix(float aspect) const;

    // Conversions against world.app()'s screen size, in screen pixels with origin bottom-left;
    // the returned z of worldToScreenPoint is the distance in front of the camera (negative behind).
    Vec3 worldToScreenPoint(Vec3 world) const;
    Ray screenPointToRay(Vec2 screen) const;
};

} // namespace vel
