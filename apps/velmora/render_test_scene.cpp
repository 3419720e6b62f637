/*
 * Builds a small scene by hand that exercises the renderer and the widgets together: lights, a
 * probe, basic meshes, a label in space, particles, a second camera in a corner and a panel of
 * controls. registerRenderTestScene() only hands build() to the world, which can then load the
 * scene by its index. The slider's callback writes the speed that Spinner reads on each frame to
 * turn the box, and the button recolours the box's material. These callbacks hold weak handles and
 * test them, so they do nothing once their target is gone.
 */
#include "apps/velmora/render_test_scene.h"

#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_emitter.h"
#include "platform/render/reflection_probe.h"
#include "platform/render/render_settings.h"
#include "platform/render/text_label_3d.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"

namespace velmora {

namespace {

using namespace vel;

constexpr float kSpinDegreesPerSecond = 25.0f;
// A layer number, not a mask: it is shifted to 1u << 8, which is 256, where a culling mask needs
// it.
constexpr int kMiniMapLayer = 8;  // seen by the corner camera only

// Turns its object about Y at a steady rate (slider-controlled).
class Spinner : public Component {
public:
    // Rewritten by the slider's callback while the scene runs.
    float degreesPerSecond = kSpinDegreesPerSecond;

protected:
    void onFrame() override {
        // Scaling by the frame's length keeps the speed independent of the frame rate: 25 degrees
        // per second over a 0.02 s frame turns 0.5 degrees.
        float dt = world().time().frameDelta;
        object().setLocalRotation(Quat::angleAxis(degreesPerSecond * dt, Vec3::up()) * object().localRotation());
    }
};

// Creates an object with a mesh and returns it for further set-up. The position is local, so it is
// relative to the parent if one is given. Mesh and material are taken by value and moved on, so a
// caller's own pointer, such as paint, stays usable.
SceneObject& meshObject(World& w, const char* name, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> mat,
                        Vec3 pos, SceneObject* parent = nullptr) {
    SceneObject& o = w.create(name, parent);
    o.setLocalPosition(pos);
    o.add<MeshRenderer>(std::move(mesh), std::move(mat));
    return o;
}

void build(World& w) {
    RenderSettings& rs = w.system<RenderSettings>();
    rs.sky = Material::makeSky();
    rs.ambientColor = {0.36f, 0.40f, 0.48f, 1};

    SceneObject& sun = w.create("Sun");
    sun.setEulerAngles({48, -35, 0});
    Light& sunLight = sun.add<Light>(LightType::Directional);
    sunLight.color = {1.0f, 0.95f, 0.86f, 1};
    sunLight.intensity = 1.6f;
    rs.sun = &sunLight;
    w.create("ReflectionProbe").add<ReflectionProbe>().intensity = 1.0f;

    SceneObject& camObj = w.create("Main Camera");
    camObj.setTag(Camera::kMainCameraTag);
    camObj.setPosition({0, 2.6f, -6.5f});
    // Looks at a point 0.9 above the origin. The direction is computed from the camera's position,
    // so that must be set first.
    camObj.setRotation(Quat::lookRotation(Vec3{0, 0.9f, 0} - camObj.position()));
    Camera& cam = camObj.add<Camera>();
    cam.fieldOfView = 55;
    cam.farClip = 120;
    // Clears just the marker's layer and leaves the other bits as they were.
    cam.cullingMask &= ~(1u << kMiniMapLayer);

    auto ground = Material::make({0.42f, 0.50f, 0.40f, 1}, "ground");
    ground->smoothness = 0.05f;
    meshObject(w, "Ground", Mesh::plane(200, 200, 8), ground, {0, 0, 0});
    auto road = Material::make({0.22f, 0.23f, 0.25f, 1}, "road");
    road->smoothness = 0.2f;
    // The slab is 0.02 thick and centred at 0.01, so its top lies at 0.02, clear of the ground
    // plane at 0, and the two do not flicker.
    meshObject(w, "Road", Mesh::box({5, 0.02f, 200}), road, {0, 0.01f, 0});

    auto paint = Material::make({0.86f, 0.18f, 0.16f, 1}, "paint");
    paint->smoothness = 0.75f;
    // Raised by half its height of 1.6 to stand on the ground. The sphere, cylinder and wheel
    // below are lifted the same way.
    SceneObject& box = meshObject(w, "Box", Mesh::box({1.6f, 1.6f, 1.6f}), paint, {0, 0.8f, 0});
    box.add<Spinner>();
    box.setLocalRotation(Quat::euler(0, 30, 0));
    // A child of the box, so 1.5 counts from the box's centre: 0.8 + 1.5 puts it at a height of
    // 2.3.
    SceneObject& tag = w.create("NameTag", &box);
    tag.setLocalPosition({0, 1.5f, 0});
    TextLabel3D& name = tag.add<TextLabel3D>();
    name.text = "Lit box";
    name.height = 0.45f;

    auto blue = Material::make({0.20f, 0.42f, 0.85f, 1}, "blue");
    blue->smoothness = 0.6f;
    meshObject(w, "Ramp", Mesh::ramp(3, 1, 4), blue, {-4.2f, 0, 3});
    auto white = Material::make({0.92f, 0.92f, 0.9f, 1}, "white");
    meshObject(w, "Sphere", Mesh::sphere(0.7f, 24), white, {3.4f, 0.7f, 2.2f});
    meshObject(w, "Cylinder", Mesh::cylinder(0.4f, 2.4f, 20), Material::make({0.95f, 0.75f, 0.2f, 1}), {-2.6f, 1.2f, -1.2f});
    meshObject(w, "Wheel", Mesh::wheel(0.42f, 0.3f, 24), Material::make(Color::white()), {2.2f, 0.42f, -1.6f});

    SceneObject& lamp = w.create("Lamp");
    lamp.setPosition({1.6f, 1.2f, -1.8f});
    Light& point = lamp.add<Light>(LightType::Point);
    point.color = {1.0f, 0.55f, 0.15f, 1};
    point.intensity = 5;
    point.range = 5;

    SceneObject& dust = w.create("Dust");
    // Just above the cylinder, whose top is at 1.2 + 1.2 = 2.4.
    dust.setPosition({-2.6f, 2.45f, -1.2f});
    dust.setRotation(Quat::lookRotation(Vec3::up()));
    ParticleEmitter& pe = dust.add<ParticleEmitter>();
    // With the lifetime of 2 s below, 30 a second levels off at about 60 live particles.
    pe.emissionRate = 30;
    pe.startColor = {0.9f, 0.9f, 0.95f, 0.55f};
    pe.startSpeed = 1.2f;
    pe.startLifetime = 2.0f;
    pe.startSize = 0.25f;
    pe.endSize = 0.9f;
    pe.gravity = -0.05f;

    // The corner view: from above, through the box, with a marker only it sees.
    SceneObject& mapCamObj = w.create("MiniMapCamera");
    mapCamObj.setPosition({0, 40, 0});
    mapCamObj.setRotation(Quat::euler(90, 0, 0));
    Camera& mapCam = mapCamObj.add<Camera>();
    mapCam.orthographic = true;
    mapCam.orthographicSize = 9;
    mapCam.depth = 1;
    // Ends at 0.98 in both directions (0.80 + 0.18 and 0.70 + 0.28), which leaves a small margin
    // at the screen's edge.
    mapCam.viewport = {0.80f, 0.70f, 0.18f, 0.28f};
    mapCam.clearMode = ClearMode::Color;
    mapCam.clearColor = {0.1f, 0.12f, 0.15f, 1};
    // Must reach beyond the camera's height of 40, or the ground would be clipped away.
    mapCam.farClip = 80;
    SceneObject& marker = meshObject(w, "MapMarker", Mesh::sphere(0.9f, 12), [] {
        auto m = Material::make({1, 0.85f, 0.1f, 1});
        m->shading = Shading::Unlit;
        return m;
    }(), {0, 3, 0});
    // Must be the layer cleared from the main camera's mask, or the marker would show up in the
    // main view too.
    marker.setLayer(kMiniMapLayer);

    // Widgets.
    Canvas& canvas = UiFactory::canvas(w);
    SceneObject& root = canvas.object();
    Image& panel = UiFactory::panel(root, "Panel", {0.05f, 0.07f, 0.10f, 0.72f}, {560, 250}, 16);
    UiRect& panelRect = *panel.object().get<UiRect>();
    // Anchored to the top left corner, so a negative y moves down. The widgets inside the panel
    // are placed the same way.
    panelRect.anchorAt({0, 1});
    panelRect.position = {24, -24};
    Label& title = UiFactory::label(panel.object(), "Title",
                                    "<b>VELMORA</b> <color=#ffd23fff>renderer</color> <i><color=lightblue>test scene</color></i>",
                                    {520, 48}, 34);
    UiRect& titleRect = *title.object().get<UiRect>();
    titleRect.anchorAt({0, 1});
    titleRect.position = {20, -16};
    Label& hint = UiFactory::label(panel.object(), "Hint", "Spin speed", {300, 30}, 22);
    hint.color = {0.85f, 0.88f, 0.92f, 1};
    UiRect& hintRect = *hint.object().get<UiRect>();
    hintRect.anchorAt({0, 1});
    hintRect.position = {20, -80};
    Slider& slider = UiFactory::slider(panel.object(), "SpinSlider", 0, 90, {360, 28});
    UiRect& sliderRect = *slider.object().get<UiRect>();
    sliderRect.anchorAt({0, 1});
    sliderRect.position = {20, -118};
    // Set before the callback is added, so this call does not reach it. Spinner already starts at
    // the same speed, and the value label gets its text by hand below.
    slider.setValue(kSpinDegreesPerSecond);
    Spinner* spinner = box.get<Spinner>();
    Ref<Spinner> spinRef(spinner);
    Label& value = UiFactory::label(panel.object(), "Value", "25", {120, 30}, 22);
    UiRect& valueRect = *value.object().get<UiRect>();
    valueRect.anchorAt({0, 1});
    valueRect.position = {400, -116};
    Ref<Label> valueRef(&value);
    slider.onValueChanged.add([spinRef, valueRef](float v) {
        if (spinRef) spinRef->degreesPerSecond = v;
        // Adding 0.5 before the cast rounds to the nearest whole number, 24.6 to 25. That holds
        // because the slider's range of 0 to 90 has no negative values.
        if (valueRef) valueRef->text = std::to_string(static_cast<int>(v + 0.5f)) + " °/s";
    });
    // Repeats the 25 of kSpinDegreesPerSecond, so the two must be changed together.
    value.text = "25 °/s";
    Button& button = UiFactory::button(panel.object(), "PaintButton", "Repaint", {200, 56});
    UiRect& buttonRect = *button.object().get<UiRect>();
    buttonRect.anchorAt({0, 1});
    buttonRect.position = {20, -170};
    // Weak, so the button's callback does not keep the material alive.
    std::weak_ptr<Material> paintRef = paint;
    // n belongs to the stored callback and lasts from click to click. It is raised before use, so
    // the first click picks entry 1, the next entry 2, then entry 0, which is the box's starting
    // colour.
    button.onClick.add([paintRef, n = 0]() mutable {
        static constexpr Color kPaints[] = {{0.86f, 0.18f, 0.16f, 1}, {0.15f, 0.55f, 0.9f, 1}, {0.2f, 0.75f, 0.3f, 1}};
        if (auto m = paintRef.lock()) m->color = kPaints[++n % 3];
    });
}

} // namespace

// The caller checks hasScene() first, so the index is not registered twice.
void registerRenderTestScene(vel::World& world) { world.registerScene(kRenderTestScene, "RenderTest", build); }

} // namespace velmora
