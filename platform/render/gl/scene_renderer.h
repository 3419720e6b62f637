// The forward renderer of the 3D scene: every active camera in order of depth, each into its
// viewport: sky, shadow map of the sun, opaque meshes, transparent meshes (back to front),
// particles. 3D text labels are projected here and handed to the widget pass. Main thread,
// with the window's GL context current.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/math.h"
#include "platform/render/gl/gl_program.h"
#include "platform/render/gl/gpu_mesh_cache.h"
#include "platform/render/quality_settings.h"

namespace vel {

class World;
class Camera;

// A 3D label as it lands on the screen (origin top-left, pixels).
struct ProjectedLabel {
    Vec2 position;      // centre of the text
    float pixelHeight;  // line height
    Color color;
    std::string text;
    bool bold;
    bool outline;
    float depth;        // distance from the camera, for back-to-front order
};

struct SceneStats {
    int cameras = 0;
    int drawCalls = 0;
    int culled = 0;           // mesh draws skipped as outside the view
    long long triangles = 0;  // every pass, shadow map included
    int particles = 0;
};

class SceneRenderer {
public:
    SceneRenderer();
    ~SceneRenderer();
    // Compiles the shaders; false with `error` set when the GL driver refuses them.
    bool init(std::string& error);
    // Draws into the bound framebuffer of size width x height. The 3D labels are placed for a
    // screen of labelWidth x labelHeight (the window's, when the scene is drawn smaller and
    // stretched to it); 0 means width x height.
    void render(World& world, int width, int height, const QualitySettings& quality, unsigned targetFramebuffer,
                int labelWidth = 0, int labelHeight = 0);
    const std::vector<ProjectedLabel>& labels() const { return labels_; }
    const SceneStats& stats() const { return stats_; }

private:
    struct Frame;
    struct Item;
    struct InstanceSet {
        unsigned vao = 0, vbo = 0;
        unsigned farVao = 0;          // the same copies of the far mesh
        uint64_t version = 0;
        unsigned meshVbo = 0, farVbo = 0;
        int count = 0;
        Vec3 boundsMin{}, boundsMax{};
        uint64_t seen = 0;            // frame it was last gathered; older sets are freed
    };
    void gather(World& world, Frame& f);
    struct View;
    struct Pending;
    // One camera's passes, in order: shadow map, clear, lit set-up, opaque, sky, transparent,
    // particles.
    void renderCamera(World& world, Camera& cam, Frame& f);
    View viewOf(Camera& cam, Frame& f);
    void shadowPass(Camera& cam, Frame& f, View& v);
    void clearPass(Camera& cam, Frame& f, const View& v);
    void prepareLit(Camera& cam, Frame& f, View& v);
    void collectDraws(Camera& cam, const View& v, std::vector<Pending>& opaque, std::vector<Pending>& transparent);
    void opaquePass(Frame& f, View& v, std::vector<Pending>& opaque);
    void transparentPass(Frame& f, View& v, std::vector<Pending>& transparent);
    void drawSlot(Frame& f, View& v, const Item& it, int slot, bool cut);
    void bindLights(Frame& f, View& v, const Item& it);
    static bool hidesTarget(const Camera& cam, const View& v, const Item& it);
    void ensureShadowMap(int size);
    void drawSky(Camera& cam, const Frame& f, const struct Mat4& viewProj);
    void drawParticles(World& world, Camera& cam, Frame& f);
    void projectLabels(World& world, Camera& cam, const Frame& f);
    GlProgram* litProgram(const QualitySettings& q, bool cutaway, std::string& error);

    std::map<int, std::unique_ptr<GlProgram>> lit_;
    GlProgram shadow_, sky_, particles_;
    GpuMeshCache meshes_;
    std::unordered_map<const void*, InstanceSet> instanceSets_;
    uint64_t frameNo_ = 0;
    unsigned emptyVao_ = 0;
    unsigned particleVao_ = 0, particleVbo_ = 0;
    unsigned shadowFbo_ = 0, shadowTex_ = 0;
    int shadowSize_ = 0;
    std::vector<float> particleVerts_;
    std::vector<ProjectedLabel> labels_;
    SceneStats stats_;
};

} // namespace vel
