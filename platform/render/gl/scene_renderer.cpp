/*
 * Draws the world's meshes, instanced sets, sky and particles for each enabled camera and works
 * out screen positions for 3D labels. render() first turns components into a Frame of items and
 * lamps that the cameras share; renderCamera() then derives a View and runs the passes in a fixed
 * order. GL state carries over from pass to pass, so the bound program, framebuffer and depth mask
 * that one pass leaves matter to the next. Frame and View hold raw pointers into components and
 * caches, which are good for one render() call.
 */
#include "platform/render/gl/scene_renderer.h"

#include "platform/render/gl/gl_api.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/draw_pose.h"
#include "platform/render/gl/scene_shaders.h"
#include "platform/render/light.h"
#include "platform/render/mesh_instances.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_emitter.h"
#include "platform/render/render_settings.h"
#include "platform/render/text_label_3d.h"

namespace vel {

namespace {

constexpr float kSunScale = 1.5f;         // light intensity 1 of the sun, as linear diffuse strength
constexpr float kPointScale = 0.8f;       // the same for point and spot lights
constexpr float kAmbientScale = 0.8f;     // the ambient colour, as linear sky light
constexpr float kExposure = 1.0f;
constexpr float kShadowDistance = 70.0f;  // metres of the view covered by the sun's shadow map
constexpr float kShadowDepth = 300.0f;    // metres along the sun covered by the shadow map
// Texture unit of the shadow map, kept apart from unit 0, which stays the active one between
// passes.
constexpr int kShadowUnit = 1;

// Keeps the values as stored, unlike linear(). Both drop alpha.
Vec3 rgb(Color c) { return {c.r, c.g, c.b}; }
// Close to the sRGB decoding curve; the shaders use the same.
float lin(float c) { return c * c * (c * 0.3f + 0.7f); }
// Works channel by channel: 0.5 becomes 0.25 * 0.85 = 0.2125.
Vec3 linear(Color c) { return {lin(c.r), lin(c.g), lin(c.b)}; }

// Six planes that give zero or more on their inner side. They are not normalised, which is enough
// because touches() looks at signs, not at distances.
struct Planes {
    Vec4 p[6];
    // Planes of a clip-space volume: the camera's frustum or the sun's shadow box.
    static Planes of(const Mat4& m) {
        Planes out;
        for (int k = 0; k < 3; ++k) {
            Vec4 row3{m.at(3, 0), m.at(3, 1), m.at(3, 2), m.at(3, 3)};
            Vec4 row{m.at(k, 0), m.at(k, 1), m.at(k, 2), m.at(k, 3)};
            // Clip space keeps points with -w <= x <= w, so w + x and w - x must not be negative.
            // Row 3 yields w and row k yields x, y or z, so their sum and difference are the two
            // planes of that axis.
            out.p[k * 2] = {row3.x + row.x, row3.y + row.y, row3.z + row.z, row3.w + row.w};
            out.p[k * 2 + 1] = {row3.x - row.x, row3.y - row.y, row3.z - row.z, row3.w - row.w};
        }
        return out;
    }
    // Tests a box given by centre and half sizes. d is the plane's value at the centre and r the
    // most a corner can add, so d = -3 with r = 2 lies wholly outside. A box near a corner of the
    // volume can pass although it is outside, which costs a draw but loses nothing.
    bool touches(Vec3 c, Vec3 e) const {
        for (const Vec4& q : p) {
            float d = q.x * c.x + q.y * c.y + q.z * c.z + q.w;
            float r = std::fabs(q.x) * e.x + std::fabs(q.y) * e.y + std::fabs(q.z) * e.z;
            if (d + r < 0.0f) return false;
        }
        return true;
    }
};

} // namespace

struct SceneRenderer::Item {
    const std::vector<std::shared_ptr<Material>>* materials;
    const Mesh* mesh;
    const GpuMesh* gpu;
    Mat4 model;
    // Column-major, the way glUniformMatrix3fv reads it in drawSlot().
    float normal[9];
    Vec3 centre, extent;  // world-space box
    int layer;
    bool castShadows, receiveShadows;
    unsigned instanceVao = 0;  // non-zero: draws `instances` copies
    int instances = 0;
    const Mesh* farMesh = nullptr;  // instanced sets: the stand-in beyond farDistance
    const GpuMesh* farGpu = nullptr;
    unsigned farVao = 0;
    float farDistance = 0;
};

// What the cameras of one render() call have in common; nothing in it changes after gather().
struct SceneRenderer::Frame {
    int width = 1, height = 1;
    int labelWidth = 1, labelHeight = 1;  // the screen the labels are placed on
    unsigned target = 0;
    QualitySettings quality;
    GlProgram* lit = nullptr;
    GlProgram* litCut = nullptr;  // the same with the cut-away of what hides the followed car
    RenderSettings* settings = nullptr;
    Light* sun = nullptr;
    float reflect = 1.0f;
    float time = 0.0f;
    std::vector<Item> items;
    struct Lamp {
        // The colour is linear and already multiplied by the intensity.
        Vec3 position, direction, color;
        float range, cosHalf;
        bool spot;
        // Intensity times range. It weighs lamps when they merge and ranks them in bindLights().
        float strength;
    };
    std::vector<Lamp> lamps;  // point and spot lights that shine
};

SceneRenderer::SceneRenderer() = default;

SceneRenderer::~SceneRenderer() {
    if (emptyVao_) glDeleteVertexArrays(1, &emptyVao_);
    if (particleVbo_) glDeleteBuffers(1, &particleVbo_);
    if (particleVao_) glDeleteVertexArrays(1, &particleVao_);
    if (shadowTex_) glDeleteTextures(1, &shadowTex_);
    if (shadowFbo_) glDeleteFramebuffers(1, &shadowFbo_);
    // The far array reads the same pose buffer as the near one, so a set has one buffer and up to
    // two arrays to delete.
    for (auto& [k, set] : instanceSets_) {
        if (set.vbo) glDeleteBuffers(1, &set.vbo);
        if (set.vao) glDeleteVertexArrays(1, &set.vao);
        if (set.farVao) glDeleteVertexArrays(1, &set.farVao);
    }
}

// Finds or compiles one variant of the lit shader. Shadow taps, light count and cutaway are
// compile-time defines, so each combination is a program of its own. Returns null with error set
// when a build fails, and caches nothing then.
GlProgram* SceneRenderer::litProgram(const QualitySettings& q, bool cutaway, std::string& error) {
    int taps = q.shadowMapSize > 0 ? std::clamp(q.shadowTaps, 1, 5) : 0;
    // Limits the variants: 1 stays 1, while 2 to 5 become 5. Zero means that shadows are off.
    if (taps > 1) taps = 5;
    int lights = std::clamp(q.lightsPerDraw, 1, shaders::kMaxLights);
    // Packs the three choices into one number: 5 taps, 4 lights and the cutaway give 320 + 4 +
    // 4096 = 4420. The light count has to stay below 64 to keep clear of the part for the taps.
    int key = taps * 64 + lights + (cutaway ? 4096 : 0);
    auto it = lit_.find(key);
    if (it != lit_.end()) return it->second.get();
    // GLSL wants the version line first, so it is put here ahead of the defines and the shared
    // shader text follows.
    std::string prefix = "#version 330 core\n#define SHADOW_TAPS " + std::to_string(taps) + "\n#define MAX_LIGHTS " +
                         std::to_string(lights) + "\n#define CUTAWAY " + (cutaway ? "1" : "0") + "\n";
    auto program = std::make_unique<GlProgram>();
    if (!program->build((prefix + shaders::kLitVertex).c_str(), (prefix + shaders::kLitFragment).c_str(), error))
        return nullptr;
    GlProgram* raw = program.get();
    lit_[key] = std::move(program);
    return raw;
}

bool SceneRenderer::init(std::string& error) {
    // Compiles the variants of the known quality levels up front, so that a switch between levels
    // later finds them in the cache.
    for (int level : QualitySettings::kLevels)
        for (bool cut : {false, true})
            if (!litProgram(QualitySettings::forLevel(level), cut, error)) return false;
    if (!shadow_.build(shaders::kShadowVertex, shaders::kShadowFragment, error)) return false;
    if (!sky_.build(shaders::kSkyVertex, shaders::kSkyFragment, error)) return false;
    if (!particles_.build(shaders::kParticleVertex, shaders::kParticleFragment, error)) return false;
    // Has no attributes. The core profile refuses to draw without a vertex array bound, and
    // drawSky() needs no vertex data.
    glGenVertexArrays(1, &emptyVao_);
    glGenVertexArrays(1, &particleVao_);
    glGenBuffers(1, &particleVbo_);
    glBindVertexArray(particleVao_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
    // Position 3, colour 4 and uv 2 floats make 36 bytes, in the order in which drawParticles()
    // writes them.
    constexpr GLsizei stride = 9 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(7 * sizeof(float)));
    glBindVertexArray(0);
    ensureShadowMap(1);  // a valid texture on the shadow unit even when shadows are off
    return true;
}

// Creates the depth texture and its framebuffer, or gives the existing texture new storage. An
// unchanged size returns at once, so shadowPass() can call this for each camera.
void SceneRenderer::ensureShadowMap(int size) {
    if (size == shadowSize_) return;
    if (!shadowTex_) glGenTextures(1, &shadowTex_);
    if (!shadowFbo_) glGenFramebuffers(1, &shadowFbo_);
    glBindTexture(GL_TEXTURE_2D, shadowTex_);
    // GL_UNSIGNED_INT: the one type OpenGL ES (WebGL 2) takes for a 24-bit depth texture.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Makes the sampler return the result of a depth comparison instead of the depth, and linear
    // filtering can then blend neighbouring results.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex_, 0);
    const GLenum none = GL_NONE;
    // The framebuffer has no colour attachment, so drawing and reading colour are turned off for
    // it.
    glDrawBuffers(1, &none);  // glDrawBuffer is not in OpenGL ES
    glReadBuffer(GL_NONE);
    // Leaves the default framebuffer bound, so whoever draws next has to bind its own target.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    shadowSize_ = size;
}

namespace {

// World box of an object-space box under `m`.
void worldBox(const Mat4& m, Vec3 lo, Vec3 hi, Vec3& centre, Vec3& extent) {
    // Centre and half sizes are moved separately; absolute matrix entries give the half sizes of
    // the upright box round the turned one. A cube of half size 1 turned 45 degrees about y gets
    // 1.41 in x and z and keeps 1 in y.
    Vec3 c = (lo + hi) * 0.5f, e = (hi - lo) * 0.5f;
    centre = m.transformPoint(c);
    for (int r = 0; r < 3; ++r)
        extent[r] = std::fabs(m.at(r, 0)) * e.x + std::fabs(m.at(r, 1)) * e.y + std::fabs(m.at(r, 2)) * e.z;
}

// Keeps normals at right angles to their surface under uneven scale: where x is stretched by 2,
// the normal's x is scaled by 0.5. A matrix that is almost flat, with a determinant of at most
// 1e-12 in size, skips the division instead of producing huge values.
void normalMatrix(const Mat4& m, float out[9]) {
    // Inverse transpose of the upper 3x3, column-major.
    float a = m.at(0, 0), b = m.at(0, 1), c = m.at(0, 2);
    float d = m.at(1, 0), e = m.at(1, 1), f = m.at(1, 2);
    float g = m.at(2, 0), h = m.at(2, 1), i = m.at(2, 2);
    float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    float inv = std::fabs(det) > 1e-12f ? 1.0f / det : 1.0f;
    // Cofactor matrix (= inverse transpose times det), stored column-major.
    float co[3][3] = {{(e * i - f * h), -(d * i - f * g), (d * h - e * g)},
                      {-(b * i - c * h), (a * i - c * g), -(a * h - b * g)},
                      {(b * f - c * e), -(a * f - c * d), (a * e - b * d)}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) out[col * 3 + row] = co[row][col] * inv;
}

// Distance from a point to an upright box, 0 inside it. For a box of half size 2 at the origin and
// the point (5, 6, 0), the axes give 3, 4 and 0, so the result is 5.
float boxDistance(Vec3 p, Vec3 c, Vec3 e) {
    float s = 0;
    for (int k = 0; k < 3; ++k) {
        float d = std::max(0.0f, std::fabs(p[k] - c[k]) - e[k]);
        s += d * d;
    }
    return std::sqrt(s);
}

} // namespace

// Collects the frame's items and lamps and uploads new or changed meshes on the way. Items keep
// pointers to cache entries, so no collect() may run between this and the last draw of the frame.
void SceneRenderer::gather(World& world, Frame& f) {
    // Stamps the instance sets met in this call; the sweep further down frees those with an older
    // stamp.
    ++frameNo_;
    for (MeshRenderer* r : world.findAll<MeshRenderer>()) {
        if (!r->enabled() || !r->mesh) continue;
        const GpuMesh* g = meshes_.get(r->mesh);
        if (!g) continue;
        Item it{};
        it.materials = &r->materials;
        it.mesh = r->mesh.get();
        it.gpu = g;
        it.model = DrawPose::of(r->object()).matrix();
        normalMatrix(it.model, it.normal);
        worldBox(it.model, g->boundsMin, g->boundsMax, it.centre, it.extent);
        it.layer = r->object().layer();
        it.castShadows = r->castShadows;
        it.receiveShadows = r->receiveShadows;
        f.items.push_back(it);
    }
    for (MeshInstances* mi : world.findAll<MeshInstances>()) {
        if (!mi->enabled() || !mi->mesh || mi->count() == 0) continue;
        const GpuMesh* g = meshes_.get(mi->mesh);
        if (!g) continue;
        // Without a usable far mesh this is null, and the set keeps its full mesh at any distance.
        const GpuMesh* far = mi->farMesh ? meshes_.get(mi->farMesh) : nullptr;
        InstanceSet& set = instanceSets_[mi];
        set.seen = frameNo_;
        // The mesh's own layout (see GpuMeshCache): position, normal, colour, uv; then the poses.
        auto bindLayout = [&](unsigned vao, const GpuMesh& mesh) {
            // glVertexAttribPointer captures the buffer bound at the time, so the mesh's buffer is
            // bound for attributes 0 to 3 and the pose buffer for 4 to 7. The index buffer binding
            // is kept by the vertex array itself.
            glBindVertexArray(vao);
            glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.ebo);
            constexpr GLsizei stride = 12 * sizeof(float);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
            glEnableVertexAttribArray(3);
            glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(10 * sizeof(float)));
            glBindBuffer(GL_ARRAY_BUFFER, set.vbo);
            // A matrix needs four attributes of four floats, at byte offsets 0, 16, 32 and 48. The
            // divisor of 1 moves them on per instance instead of per vertex.
            for (int k = 0; k < 4; ++k) {
                glEnableVertexAttribArray(4 + k);
                glVertexAttribPointer(4 + k, 4, GL_FLOAT, GL_FALSE, sizeof(Mat4),
                                      reinterpret_cast<void*>(static_cast<uintptr_t>(k) * 4 * sizeof(float)));
                glVertexAttribDivisor(4 + k, 1);
            }
            glBindVertexArray(0);
        };
        unsigned farVbo = far ? far->vbo : 0;
        // Compares buffer names, not mesh versions: a changed mesh is uploaded again under the
        // same names and the arrays stay right, whereas a different buffer needs new attribute
        // pointers.
        if (set.version != mi->version() || set.meshVbo != g->vbo || set.farVbo != farVbo) {
            if (!set.vao) {
                glGenVertexArrays(1, &set.vao);
                glGenBuffers(1, &set.vbo);
            }
            glBindBuffer(GL_ARRAY_BUFFER, set.vbo);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mi->count() * sizeof(Mat4)), mi->poses().data(),
                         GL_STATIC_DRAW);
            bindLayout(set.vao, *g);
            if (far) {
                if (!set.farVao) glGenVertexArrays(1, &set.farVao);
                bindLayout(set.farVao, *far);
            }
            Bounds b = mi->localBounds();
            set.boundsMin = b.min;
            set.boundsMax = b.max;
            set.count = static_cast<int>(mi->count());
            set.version = mi->version();
            set.meshVbo = g->vbo;
            set.farVbo = farVbo;
        }
        Item it{};
        it.materials = &mi->materials;
        it.mesh = mi->mesh.get();
        it.gpu = g;
        it.model = DrawPose::of(mi->object()).matrix();
        normalMatrix(it.model, it.normal);
        worldBox(it.model, set.boundsMin, set.boundsMax, it.centre, it.extent);
        it.layer = mi->object().layer();
        it.castShadows = mi->castShadows;
        it.receiveShadows = mi->receiveShadows;
        it.instanceVao = set.vao;
        it.instances = set.count;
        // farVao may remain from an earlier far mesh, which is why far is tested as well.
        if (far && set.farVao) {
            it.farMesh = mi->farMesh.get();
            it.farGpu = far;
            it.farVao = set.farVao;
            it.farDistance = mi->farDistance;
        }
        f.items.push_back(it);
    }
    for (auto it = instanceSets_.begin(); it != instanceSets_.end();) {
        // The set's component is gone, disabled, empty or without a usable mesh. If it comes back,
        // its poses are uploaded afresh.
        if (it->second.seen != frameNo_) {
            glDeleteBuffers(1, &it->second.vbo);
            glDeleteVertexArrays(1, &it->second.vao);
            if (it->second.farVao) glDeleteVertexArrays(1, &it->second.farVao);
            it = instanceSets_.erase(it);
        } else {
            ++it;
        }
    }
    for (Light* l : world.findAll<Light>()) {
        // Directional light takes another way, through the settings' activeSun() in render().
        if (l->type == LightType::Directional || !l->lit()) continue;
        DrawPose p = DrawPose::of(l->object());
        Frame::Lamp lamp;
        lamp.position = p.position;
        lamp.direction = p.forward();
        lamp.color = linear(l->color) * (l->intensity * kPointScale);
        lamp.range = std::max(0.01f, l->range);
        lamp.spot = l->type == LightType::Spot;
        // Half of the full cone angle: a spot of 60 degrees stores cos 30, about 0.866. The clamp
        // keeps the cone from closing or opening to a half space.
        lamp.cosHalf = std::cos(math::clamp(l->spotAngle, 1.0f, 179.0f) * 0.5f * kDeg2Rad);
        lamp.strength = l->intensity * lamp.range;
        // A pair of lamps side by side (a car's two head lamps, its two brake lamps) shines as
        // one from between them: it takes one of a draw's few light slots instead of two.
        bool merged = false;
        for (Frame::Lamp& other : f.lamps) {
            if (other.spot != lamp.spot || Vec3::distance(other.position, lamp.position) > 1.8f) continue;
            // A dot product of 0.97 allows about 14 degrees between the two directions.
            if (lamp.spot && (Vec3::dot(other.direction, lamp.direction) < 0.97f ||
                              std::fabs(other.cosHalf - lamp.cosHalf) > 0.02f))
                continue;
            // The ranges may differ by a tenth of the larger one: 20 and 18.5 merge, 20 and 17 do
            // not.
            if (std::fabs(other.range - lamp.range) > 0.1f * std::max(other.range, lamp.range)) continue;
            // Strength sets the weights: lamps of 10 and 30 meet three quarters of the way towards
            // the second.
            float wa = other.strength, wb = lamp.strength, sum = std::max(1e-6f, wa + wb);
            other.position = (other.position * wa + lamp.position * wb) / sum;
            other.color = other.color + lamp.color;
            other.range = std::max(other.range, lamp.range);
            // The merged lamp keeps the direction and cone of the first. The summed strength
            // counts in a further merge, so a third lamp shifts the position less.
            other.strength += lamp.strength;
            merged = true;
            break;
        }
        if (!merged) f.lamps.push_back(lamp);
    }
}

// Draws a whole frame into target, where 0 is the window, and leaves labels and stats for the
// caller to read. If a lit program cannot be built it returns before drawing, with both empty.
void SceneRenderer::render(World& world, int width, int height, const QualitySettings& quality, unsigned target,
                           int labelWidth, int labelHeight) {
    labels_.clear();
    stats_ = {};
    // Has to run before gather(), as freeing entries afterwards could leave items with dangling
    // pointers.
    meshes_.collect();

    Frame f;
    f.width = std::max(1, width);
    f.height = std::max(1, height);
    // Labels are placed on the window, which can be larger than the scene's target. Zero or less
    // means the same size as the scene.
    f.labelWidth = labelWidth > 0 ? labelWidth : f.width;
    f.labelHeight = labelHeight > 0 ? labelHeight : f.height;
    f.target = target;
    f.quality = quality;
    std::string error;
    // For the levels compiled by init() this is a lookup; other settings are compiled on the spot.
    f.lit = litProgram(quality, false, error);
    f.litCut = litProgram(quality, true, error);
    if (!f.lit || !f.litCut) return;
    f.settings = &world.system<RenderSettings>();
    f.sun = f.settings->activeSun();
    // A sun that gives no light counts as none from here on, so the passes need to test just the
    // pointer.
    if (f.sun && !f.sun->lit()) f.sun = nullptr;
    f.reflect = f.settings->reflectionStrength();
    // Wraps once an hour to keep the float fine-grained: below 3600 its steps are no larger than
    // about 0.00025 seconds.
    f.time = static_cast<float>(std::fmod(world.time().unscaledTime, 3600.0));
    gather(world, f);

    std::vector<Camera*> cams;
    for (Camera* c : world.findAll<Camera>())
        if (c->enabled()) cams.push_back(c);
    // Lower depth first, so cameras with a higher one draw over them. The sort is stable, so equal
    // depths keep the order of findAll().
    std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });

    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(0, 0, f.width, f.height);
    // glClear obeys the scissor, so it must be off to reach the parts of the target that no camera
    // covers.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Camera* mainCam = Camera::main(world);
    for (Camera* c : cams) {
        renderCamera(world, *c, f);
        // If the main camera is disabled it is not in this list, and no labels are projected.
        if (c == mainCam) projectLabels(world, *c, f);
        ++stats_.cameras;
    }
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
}

namespace {

// Decides whether an item casts a shadow. Null, transparent and sky slots do not count.
bool hasOpaqueSlot(const std::vector<std::shared_ptr<Material>>& mats) {
    for (auto& m : mats)
        if (m && !m->transparent && m->shading != Shading::Sky) return true;
    return false;
}

} // namespace

// Fills the pixels that the opaque pass left at far depth, using one triangle drawn without vertex
// data. Without a sky material, or in another clear mode, it does nothing and the clear colour
// stays.
void SceneRenderer::drawSky(Camera& cam, const Frame& f, const Mat4& viewProj) {
    RenderSettings& rs = *f.settings;
    Material* sky = rs.sky && rs.sky->shading == Shading::Sky ? rs.sky.get() : nullptr;
    if (cam.clearMode != ClearMode::Sky || !sky) return;
    float blend = math::clamp01(sky->getFloat("_Blend"));
    Vec3 sunDir = f.sun ? f.sun->direction() : Vec3{0, -1, 0};
    // Behind everything: only where no mesh wrote depth.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Leaving depth alone means that transparent draws are still tested against the solid meshes.
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    sky_.use();
    sky_.set("uInvViewProj", viewProj.inverse());
    auto setColor = [&](const char* u, const char* key) {
        Vec3 c = rgb(sky->getColor(key));
        sky_.set(u, c.x, c.y, c.z);
    };
    setColor("uDayTop", "_DayTop");
    setColor("uDayHorizon", "_DayHorizon");
    setColor("uNightTop", "_NightTop");
    setColor("uNightHorizon", "_NightHorizon");
    sky_.set("uBlend", blend);
    sky_.set("uSunDir", sunDir.x, sunDir.y, sunDir.z);
    sky_.set("uSunStrength", f.sun ? std::min(1.0f, f.sun->intensity) : 0.0f);
    Color tint = f.sun ? f.sun->color : Color::white();
    sky_.set("uSunTint", tint.r, tint.g * 0.97f, tint.b * 0.9f);
    sky_.set("uClouds", f.quality.clouds ? 1 : 0);
    sky_.set("uTime", f.time);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats_.drawCalls;
    ++stats_.triangles;
    glDepthMask(GL_TRUE);
}

// One camera's view of the frame: where it draws, what it sees, and the lit program's state
// between draws (the program bound and the lights it was last given).
struct SceneRenderer::View {
    int vx = 0, vy = 0, vw = 1, vh = 1;  // viewport in pixels
    DrawPose eye;
    Mat4 viewProj;
    Planes frustum;
    float tanHalfFov = 1.0f;
    // A copy, because each camera decides for itself which sets are far. Pending draws point into
    // it, so it must not be resized after collectDraws().
    std::vector<Item> items;  // this view's items, far sets swapped for their stand-ins
    bool shadows = false;
    Mat4 shadowMat;
    // What hides the followed car: the stretch of the line of sight from the eye to a little
    // before the car, widened by the cut's radius.
    bool cutOn = false;
    Vec3 cutEnd{};
    Vec3 sunDir{0, -1, 0};
    // The lit program last bound for this view. drawSky() binds its own without updating this,
    // which transparentPass() makes up for.
    GlProgram* bound = nullptr;
    int maxLights = 1;
    // Scratch list of negated scores and lamp indices, reused from draw to draw.
    std::vector<std::pair<float, int>> candidates;
    std::vector<int> current;
    // Uniforms belong to a program, so this turns false on a switch and makes bindLights() send
    // the lights again.
    bool lightsSet = false;
};

// One material slot waiting to be drawn. distance is a sort key rather than a plain length, as
// collectDraws() shifts it to force an order.
struct SceneRenderer::Pending {
    float distance;
    const Item* item;
    int slot;
    bool cut = false;
};

// The shadow map is made anew for each camera because it follows the eye, and it goes first
// because it binds another framebuffer and viewport, which clearPass() then replaces. The sky
// follows the solid meshes so that covered sky is not shaded, and blended things come last to lie
// over both.
void SceneRenderer::renderCamera(World& world, Camera& cam, Frame& f) {
    View v = viewOf(cam, f);
    shadowPass(cam, f, v);
    clearPass(cam, f, v);
    prepareLit(cam, f, v);
    std::vector<Pending> opaque, transparent;
    collectDraws(cam, v, opaque, transparent);
    opaquePass(f, v, opaque);
    drawSky(cam, f, v.viewProj);
    transparentPass(f, v, transparent);
    drawParticles(world, cam, f);
    // While depth writes are off, glClear leaves the depth buffer as it is, so the next camera's
    // clear would have no effect.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
}

SceneRenderer::View SceneRenderer::viewOf(Camera& cam, Frame& f) {
    View v;
    const ViewRect& vr = cam.viewport;
    // Fractions of the target become pixels: x 0.5 and width 0.5 on a target 1920 wide give 960
    // and 960. Width and height are at least 1, which keeps the aspect ratio finite.
    v.vx = static_cast<int>(std::lround(math::clamp01(vr.x) * static_cast<float>(f.width)));
    v.vy = static_cast<int>(std::lround(math::clamp01(vr.y) * static_cast<float>(f.height)));
    v.vw = std::max(1, static_cast<int>(std::lround(math::clamp01(vr.width) * static_cast<float>(f.width))));
    v.vh = std::max(1, static_cast<int>(std::lround(math::clamp01(vr.height) * static_cast<float>(f.height))));
    float aspect = static_cast<float>(v.vw) / static_cast<float>(v.vh);
    v.eye = DrawPose::of(cam.object());
    Mat4 view = Mat4::view(v.eye.position, v.eye.rotation);
    Mat4 proj = cam.projectionMatrix(aspect);
    v.viewProj = proj * view;
    v.frustum = Planes::of(v.viewProj);
    v.tanHalfFov = std::tan(math::clamp(cam.fieldOfView, 1.0f, 179.0f) * 0.5f * kDeg2Rad);
    // This view's items: instanced sets far from the eye swap in their cheaper stand-in.
    v.items = f.items;
    // Measured to the box of the whole set, so a set that surrounds the eye is at distance 0 and
    // keeps its full mesh.
    for (Item& it : v.items)
        if (it.farVao && boxDistance(v.eye.position, it.centre, it.extent) > it.farDistance) {
            // The three change together: drawSlot() takes index ranges from the mesh, checks them
            // against the GPU copy and binds the array.
            it.mesh = it.farMesh;
            it.gpu = it.farGpu;
            it.instanceVao = it.farVao;
        }

    v.cutOn = cam.cutawayRadius > 0.0f && !cam.orthographic;
    v.cutEnd = cam.cutawayTarget;
    v.sunDir = f.sun ? f.sun->direction() : Vec3{0, -1, 0};
    // The same clamp as in litProgram(), so this equals the array size compiled into the shader.
    v.maxLights = std::clamp(f.quality.lightsPerDraw, 1, shaders::kMaxLights);
    return v;
}

// The sun's shadow map, fitted to the part of the view nearest the eye.
void SceneRenderer::shadowPass(Camera& cam, Frame& f, View& v) {
    v.shadows = f.quality.shadowMapSize > 0 && cam.renderShadows && f.sun && f.sun->castShadows;
    if (!v.shadows) return;
    ensureShadowMap(f.quality.shadowMapSize);
    // With a far clip of 70 or more the reach is 70 and the radius 35: the map covers a square of
    // 70 m centred 35 m ahead of the eye.
    float reach = std::min(cam.farClip, kShadowDistance);
    float radius = reach * 0.5f;
    Vec3 sunDir = f.sun->direction();
    Vec3 centre = v.eye.position + v.eye.forward() * radius;
    // Within about 8 degrees of vertical, world up is nearly parallel to the sun and would give no
    // steady roll, so another axis takes its place.
    Quat sunRot = Quat::lookRotation(sunDir, std::fabs(sunDir.y) > 0.99f ? Vec3::forward() : Vec3::up());
    // Snap the centre to whole shadow texels so edges do not crawl as the camera moves.
    float texel = 2.0f * radius / static_cast<float>(shadowSize_);
    // Works in the sun's own axes, where x and y run along the map. At 2048 texels over 70 m one
    // step is about 0.034 m. z stays as it is, since moving along the light does not shift texels.
    Vec3 local = sunRot.inverse() * centre;
    local.x = std::floor(local.x / texel) * texel;
    local.y = std::floor(local.y / texel) * texel;
    centre = sunRot * local;
    // The light's eye sits 150 m from the centre towards the sun, which leaves about equal depth
    // in front of the centre and behind it.
    Mat4 lightView = Mat4::view(centre - sunDir * (kShadowDepth * 0.5f), sunRot);
    Mat4 lightProj = Mat4::orthographic(radius, 1.0f, 0.1f, kShadowDepth);
    v.shadowMat = lightProj * lightView;
    // Items are culled against the sun's box, not the camera's frustum, because something out of
    // view can still throw a shadow into it.
    Planes box = Planes::of(v.shadowMat);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glViewport(0, 0, shadowSize_, shadowSize_);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Both sides are drawn, so that an open mesh casts a shadow whichever way it faces the sun.
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depths a little away from the sun; without it, lit surfaces would show
    // stripes of their own shadow.
    glPolygonOffset(1.5f, 2.0f);
    shadow_.use();
    shadow_.set("uViewProj", v.shadowMat);
    for (const Item& it : v.items) {
        if (!it.castShadows || !cam.drawsLayer(it.layer) || !hasOpaqueSlot(*it.materials)) continue;
        if (!box.touches(it.centre, it.extent)) continue;
        shadow_.set("uModel", it.model);
        shadow_.set("uInstanced", it.instanceVao ? 1 : 0);
        // Draws the whole index buffer in one call, as depth alone needs no split into material
        // slots.
        if (it.instanceVao) {
            glBindVertexArray(it.instanceVao);
            glDrawElementsInstanced(GL_TRIANGLES, it.gpu->indexCount, GL_UNSIGNED_INT, nullptr, it.instances);
        } else {
            glBindVertexArray(it.gpu->vao);
            glDrawElements(GL_TRIANGLES, it.gpu->indexCount, GL_UNSIGNED_INT, nullptr);
        }
        ++stats_.drawCalls;
        // Plain items have 0 instances and count once.
        stats_.triangles += static_cast<long long>(it.gpu->indexCount / 3) * std::max(1, it.instances);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
}

// The camera's viewport, cleared (the sky is drawn after the opaque meshes, where they left the
// far depth).
void SceneRenderer::clearPass(Camera& cam, Frame& f, const View& v) {
    glBindFramebuffer(GL_FRAMEBUFFER, f.target);
    glViewport(v.vx, v.vy, v.vw, v.vh);
    glScissor(v.vx, v.vy, v.vw, v.vh);
    // glClear ignores the viewport but obeys the scissor, so without this the clear would wipe the
    // other cameras' pictures.
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);

    // Keeps the colours already there, so this camera draws on top of what earlier ones left.
    if (cam.clearMode == ClearMode::DepthOnly) {
        glClear(GL_DEPTH_BUFFER_BIT);
    } else {
        Color cc = cam.clearColor;
        // Sky mode comes here too, which gives a defined background when there is no sky material.
        glClearColor(cc.r, cc.g, cc.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
}

// The lit programs' uniforms for this view: eye, ambient, sun, sky, fog, cutaway and shadows.
void SceneRenderer::prepareLit(Camera& cam, Frame& f, View& v) {
    RenderSettings& rs = *f.settings;
    Material* sky = rs.sky && rs.sky->shading == Shading::Sky ? rs.sky.get() : nullptr;
    float blend = sky ? math::clamp01(sky->getFloat("_Blend")) : 0.0f;
    const Vec3 sunDir = v.sunDir;
    const Vec3 cutEnd = v.cutEnd;
    // With a sky, the fog takes the colour of its horizon, so distant meshes fade towards what is
    // behind them.
    Color fogC = sky ? Color::blend(sky->getColor("_DayHorizon"), sky->getColor("_NightHorizon"), blend) : rs.fogColor;
    Color skyTop = sky ? Color::blend(sky->getColor("_DayTop"), sky->getColor("_NightTop"), blend) : rs.fogColor;
    bool fogOn = rs.fog && !cam.orthographic;
    float farClip = std::max(cam.nearClip + 0.01f, cam.farClip);
    Vec3 amb = linear(rs.ambientColor) * kAmbientScale;
    // Scales with the sky's blend: nothing at 0, full strength at 1.
    Vec3 night = linear(rs.nightLight) * (kAmbientScale * blend);
    Vec3 sunC = f.sun ? linear(f.sun->color) * (f.sun->intensity * kSunScale) : Vec3{};
    Vec3 top = linear(skyTop), hor = linear(fogC);
    // Uniforms are stored per program, so the plain and the cutaway variant both need the full
    // set.
    auto prepare = [&](GlProgram& p) {
        p.use();
        p.set("uViewProj", v.viewProj);
        p.set("uEye", v.eye.position.x, v.eye.position.y, v.eye.position.z);
        p.set("uAmbient", amb.x, amb.y, amb.z);
        p.set("uGroundAmbient", amb.x * 0.45f, amb.y * 0.42f, amb.z * 0.38f);
        p.set("uNightLight", night.x, night.y, night.z);
        p.set("uCutaway", cutEnd.x, cutEnd.y, cutEnd.z, v.cutOn ? cam.cutawayRadius : 0.0f);
        p.set("uReflect", f.reflect);
        p.set("uExposure", kExposure);
        p.set("uHasSun", f.sun ? 1 : 0);
        p.set("uSunDir", sunDir.x, sunDir.y, sunDir.z);
        p.set("uSunColor", sunC.x, sunC.y, sunC.z);
        p.set("uSkyTop", top.x, top.y, top.z);
        p.set("uSkyHorizon", hor.x, hor.y, hor.z);
        p.set("uNight", blend);
        p.set("uFogOn", fogOn ? 1 : 0);
        p.set("uFogColor", fogC.r, fogC.g, fogC.b);
        // With a far clip of 500 and fogStart 0.4 the range is 200 to 500.
        p.set("uFogRange", farClip * math::clamp01(rs.fogStart), farClip);
        p.set("uShadows", v.shadows ? 1 : 0);
        p.set("uShadowMat", v.shadowMat);
        // Width of one texel in texture coordinates, for instance 1/2048.
        p.set("uShadowTexel", 1.0f / static_cast<float>(std::max(1, shadowSize_)));
        p.set("uShadowMap", kShadowUnit);
    };
    prepare(*f.litCut);
    // Prepared second so that it is the program left bound, which v.bound records below.
    prepare(*f.lit);
    glActiveTexture(GL_TEXTURE0 + kShadowUnit);
    // Bound also for views without shadows, as the lit programs' sampler refers to this unit
    // either way.
    glBindTexture(GL_TEXTURE_2D, shadowTex_);
    glActiveTexture(GL_TEXTURE0);
    v.bound = f.lit;
}

// Gives a draw the strongest lights whose reach touches its box, at most lightsPerDraw.
void SceneRenderer::bindLights(Frame& f, View& v, const Item& it) {
    v.candidates.clear();
    for (size_t i = 0; i < f.lamps.size(); ++i) {
        const Frame::Lamp& l = f.lamps[i];
        // Measured to the item's box, not its centre, so a long item counts as soon as one end is
        // within range.
        float d = boxDistance(l.position, it.centre, it.extent);
        if (d >= l.range) continue;
        // Among lamps that all reach a wide piece (a street's sheet), those near the eye matter most.
        float e = Vec3::distance(l.position, v.eye.position);
        // Negated so that an ascending sort puts the best first. Strength 40 at 3 m from the box
        // and 50 m from the eye scores 40 / (1 + 3 + 1) = 8.
        v.candidates.push_back({-l.strength / (1.0f + d + 0.02f * e), static_cast<int>(i)});
    }
    if (static_cast<int>(v.candidates.size()) > v.maxLights) {
        // Sorts just the lights that will be kept; the others follow in no particular order and
        // are cut off.
        std::partial_sort(v.candidates.begin(), v.candidates.begin() + v.maxLights, v.candidates.end());
        v.candidates.resize(static_cast<size_t>(v.maxLights));
    }
    std::vector<int> chosen;
    for (auto& c : v.candidates) chosen.push_back(c.second);
    // The same lights in the same order as for the draw before are still in the program, so
    // nothing is sent.
    if (v.lightsSet && chosen == v.current) return;
    v.current = std::move(chosen);
    v.lightsSet = true;
    GlProgram& lit = *v.bound;
    // Entries beyond the chosen lights go up as zeros, and uLightCount carries the number in use.
    // The fourth components hold range, spot flag and cosine of the half cone.
    float lp[shaders::kMaxLights * 4] = {}, lc[shaders::kMaxLights * 4] = {}, ld[shaders::kMaxLights * 4] = {};
    for (size_t i = 0; i < v.current.size(); ++i) {
        const Frame::Lamp& l = f.lamps[static_cast<size_t>(v.current[i])];
        lp[i * 4 + 0] = l.position.x; lp[i * 4 + 1] = l.position.y; lp[i * 4 + 2] = l.position.z;
        lp[i * 4 + 3] = l.range;
        lc[i * 4 + 0] = l.color.x; lc[i * 4 + 1] = l.color.y; lc[i * 4 + 2] = l.color.z;
        lc[i * 4 + 3] = l.spot ? 1.0f : 0.0f;
        ld[i * 4 + 0] = l.direction.x; ld[i * 4 + 1] = l.direction.y; ld[i * 4 + 2] = l.direction.z;
        ld[i * 4 + 3] = l.cosHalf;
    }
    lit.set("uLightCount", static_cast<int>(v.current.size()));
    glUniform4fv(lit.uniform("uLightPos"), v.maxLights, lp);
    glUniform4fv(lit.uniform("uLightColor"), v.maxLights, lc);
    glUniform4fv(lit.uniform("uLightDir"), v.maxLights, ld);
}

// Whether an item stands in the cutaway round the line of sight to the followed car.
bool SceneRenderer::hidesTarget(const Camera& cam, const View& v, const Item& it) {
    if (!v.cutOn) return false;
    // The box against the capsule round the segment: the box's distance to the point of
    // the segment nearest its centre.
    Vec3 axis = v.cutEnd - v.eye.position;
    float len = axis.length();
    // The stretch ends 3 m before the target, so from closer than 3.5 m hardly anything of it
    // would be left.
    if (len < 3.5f) return false;
    axis = axis / len;
    // With the target 10 m away, t runs from 0 to 7. The upper bound stays at 0.5 or more thanks
    // to the test above.
    float t = math::clamp(Vec3::dot(it.centre - v.eye.position, axis), 0.0f, len - 3.0f);
    return boxDistance(v.eye.position + axis * t, it.centre, it.extent) < cam.cutawayRadius;
}

// One material slot of an item, with the program its cutaway needs.
void SceneRenderer::drawSlot(Frame& f, View& v, const Item& it, int slot, bool cut) {
    GlProgram* want = cut ? f.litCut : f.lit;
    if (want != v.bound) {
        // Opaque draws are sorted by distance, not by program, so the two variants can alternate.
        // The newly bound one may hold lights of an older draw.
        v.bound = want;
        v.bound->use();
        v.lightsSet = false;
    }
    GlProgram& lit = *v.bound;
    // Not null here, because collectDraws() leaves out empty slots.
    const Material* m = (*it.materials)[static_cast<size_t>(slot)].get();
    SubMesh sm = it.mesh->subMesh(slot);
    // Skips an empty slot and one that reaches past the uploaded indices, which would make GL read
    // beyond the buffer.
    if (sm.indexCount == 0 || static_cast<int>(sm.firstIndex + sm.indexCount) > it.gpu->indexCount) return;
    // Set for each draw, as the one before may have left the other state.
    if (m->doubleSided)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    // Writes to the bound program, so it has to come after the switch above.
    bindLights(f, v, it);
    lit.set("uModel", it.model);
    glUniformMatrix3fv(lit.uniform("uNormalMat"), 1, GL_FALSE, it.normal);
    lit.set("uInstanced", it.instanceVao ? 1 : 0);
    lit.set("uColor", m->color.r, m->color.g, m->color.b, m->color.a);
    bool litShading = m->shading == Shading::Lit;
    // Lit emission adds in linear light before tone mapping, so bright lamps bloom to white.
    Vec3 e = litShading ? linear(m->emission) * 2.2f : rgb(m->emission);
    lit.set("uEmission", e.x, e.y, e.z);
    lit.set("uSmooth", math::clamp01(m->smoothness));
    lit.set("uLit", litShading ? 1 : 0);
    lit.set("uNoise", m->getFloat("_Noise"));
    lit.set("uNoiseScale", m->getFloat("_NoiseScale", 4.0f));
    lit.set("uWindows", m->getFloat("_Windows"));
    lit.set("uNightGlow", m->getFloat("_NightGlow"));
    // Replaces the view-wide value from prepareLit() for this item.
    lit.set("uShadows", v.shadows && it.receiveShadows ? 1 : 0);
    // With an index buffer bound, GL takes this pointer as a byte offset: first index 300 becomes
    // 1200.
    const void* offset = reinterpret_cast<void*>(static_cast<uintptr_t>(sm.firstIndex) * sizeof(uint32_t));
    if (it.instanceVao) {
        glBindVertexArray(it.instanceVao);
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(sm.indexCount), GL_UNSIGNED_INT, offset,
                                it.instances);
    } else {
        glBindVertexArray(it.gpu->vao);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(sm.indexCount), GL_UNSIGNED_INT, offset);
    }
    ++stats_.drawCalls;
    stats_.triangles += static_cast<long long>(sm.indexCount / 3) * std::max(1, it.instances);
}

// The items this view sees (in the frustum, at least a pixel or two), as opaque and transparent
// draws of their material slots.
void SceneRenderer::collectDraws(Camera& cam, const View& v, std::vector<Pending>& opaque,
                                 std::vector<Pending>& transparent) {
    for (const Item& it : v.items) {
        if (!cam.drawsLayer(it.layer)) continue;
        // Tests the item's box once for its slots together, so culled counts items and not draws.
        if (!v.frustum.touches(it.centre, it.extent)) {
            ++stats_.culled;
            continue;
        }
        float near = boxDistance(v.eye.position, it.centre, it.extent);
        // Too small to cover a pixel in this view (a distant cone, the props under a mini-map).
        float radius = it.extent.length();
        // Approximate height of the bounding sphere on screen. A radius of 0.5 at 500 m, with a
        // tangent of 0.577 and 1080 rows, gives about 1.87 and stays; at 700 m it gives about 1.34
        // and is dropped.
        float pixels = cam.orthographic ? radius / std::max(0.01f, cam.orthographicSize) * static_cast<float>(v.vh)
                                        : radius / std::max(near, 0.01f) / v.tanHalfFov * static_cast<float>(v.vh);
        if (pixels < 1.5f) {
            ++stats_.culled;
            continue;
        }
        // Wide flat pieces (ground, pavements) lie under everything else: drawn after the rest,
        // they are shaded only where nothing stands on them.
        const bool flat = it.extent.y < 0.5f && std::max(it.extent.x, it.extent.z) > 20.0f;
        // Flat means less than 1 m high and more than 40 m along x or z. The added million moves
        // such pieces to the end of the opaque order; transparent slots use their own key.
        if (flat) near += 1e6f;
        // Flat pieces are left whole even where the line of sight passes close to them.
        const bool cut = !flat && hidesTarget(cam, v, it);
        for (int s = 0; s < static_cast<int>(it.materials->size()); ++s) {
            const Material* m = (*it.materials)[static_cast<size_t>(s)].get();
            if (!m || m->shading == Shading::Sky) continue;
            if (m->transparent) {
                float d = Vec3::distance(it.centre, v.eye.position);
                // The queue outweighs the distance: queue 0 at 5 m has the key 5 and queue 1 at 10
                // m has -999990. transparentPass() starts with the largest key, so the higher
                // queue is drawn later, on top.
                transparent.push_back({d - static_cast<float>(m->renderQueue) * 1e6f, &it, s});
            } else {
                opaque.push_back({near, &it, s, cut});
            }
        }
    }
}

// Nearest first: the depth test then rejects most hidden pixels before they are shaded.
void SceneRenderer::opaquePass(Frame& f, View& v, std::vector<Pending>& opaque) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Clockwise triangles are front faces, which decides what the culling in drawSlot() removes.
    glFrontFace(GL_CW);
    // The slots of one item share a distance, and the stable sort keeps them in slot order.
    std::stable_sort(opaque.begin(), opaque.end(), [](const Pending& a, const Pending& b) { return a.distance < b.distance; });
    glDisable(GL_BLEND);
    for (const Pending& p : opaque) drawSlot(f, v, *p.item, p.slot, p.cut);
}

// Farthest first, blended over what is drawn, without writing depth.
void SceneRenderer::transparentPass(Frame& f, View& v, std::vector<Pending>& transparent) {
    std::sort(transparent.begin(), transparent.end(), [](const Pending& a, const Pending& b) { return a.distance > b.distance; });
    if (!transparent.empty()) {
        // The sky may have bound its own program since, and the opaque pass may have ended on the
        // cutaway variant, so the plain one is bound again whatever v.bound says.
        v.bound = f.lit;
        v.bound->use();
        v.lightsSet = false;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // The queue can put a nearer surface before a farther one; with depth writes on, the
        // nearer would then block the other.
        glDepthMask(GL_FALSE);
        // Marks and decals lie on other surfaces: pull them forward a little in depth.
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Negative, the opposite of the shadow pass, so that a mark in the same plane as its
        // surface wins the depth test.
        glPolygonOffset(-1.0f, -2.0f);
        for (const Pending& p : transparent) drawSlot(f, v, *p.item, p.slot, false);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
}

void SceneRenderer::drawParticles(World& world, Camera& cam, Frame& f) {
    DrawPose eye = DrawPose::of(cam.object());
    // Quads spanned by the camera's own axes face it squarely.
    Vec3 right = eye.rotation * Vec3::right(), up = eye.rotation * Vec3::up();
    // Filled anew for each camera, since the corners depend on its rotation.
    particleVerts_.clear();
    for (ParticleEmitter* e : world.findAll<ParticleEmitter>()) {
        if (!e->enabled() || !cam.drawsLayer(e->object().layer())) continue;
        for (const Particle& p : e->particles()) {
            Vec3 r = right * (p.size * 0.5f), u = up * (p.size * 0.5f);
            Vec3 corners[4] = {p.position - r - u, p.position - r + u, p.position + r + u, p.position + r - u};
            const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
            // The corners run bottom left, top left, top right, bottom right. Two triangles share
            // the diagonal from 0 to 2, so a particle takes six vertices.
            const int order[6] = {0, 1, 2, 0, 2, 3};
            for (int k : order) {
                Vec3 c = corners[k];
                particleVerts_.insert(particleVerts_.end(), {c.x, c.y, c.z, p.color.r, p.color.g, p.color.b,
                                                             math::clamp01(p.color.a), uv[k][0], uv[k][1]});
            }
            ++stats_.particles;
        }
    }
    // Leaves the GL state as the earlier passes set it; renderCamera() restores what matters.
    if (particleVerts_.empty()) return;
    RenderSettings& rs = *f.settings;
    Material* sky = rs.sky && rs.sky->shading == Shading::Sky ? rs.sky.get() : nullptr;
    float blend = sky ? math::clamp01(sky->getFloat("_Blend")) : 0.0f;
    Color fogC = sky ? Color::blend(sky->getColor("_DayHorizon"), sky->getColor("_NightHorizon"), blend) : rs.fogColor;
    const ViewRect& vr = cam.viewport;
    float aspect = (vr.width * static_cast<float>(f.width)) / std::max(1.0f, vr.height * static_cast<float>(f.height));
    particles_.use();
    particles_.set("uViewProj", cam.projectionMatrix(aspect) * Mat4::view(eye.position, eye.rotation));
    particles_.set("uEye", eye.position.x, eye.position.y, eye.position.z);
    particles_.set("uFogOn", rs.fog && !cam.orthographic ? 1 : 0);
    particles_.set("uFogColor", fogC.r, fogC.g, fogC.b);
    particles_.set("uFogRange", cam.farClip * math::clamp01(rs.fogStart), cam.farClip);
    glEnable(GL_BLEND);
    // The depth test is still on from the opaque pass, so meshes hide particles, but without depth
    // writes particles do not cut square holes into one another.
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(particleVao_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(particleVerts_.size() * sizeof(float)), particleVerts_.data(),
                 GL_STREAM_DRAW);
    // Nine floats make a vertex: one particle is 54 floats and 6 vertices.
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(particleVerts_.size() / 9));
    ++stats_.drawCalls;
}

// Turns label positions into pixels of the label screen, so text can be drawn at the window's
// resolution even when the scene is smaller. The view is worked out again here because its aspect
// ratio comes from that screen.
void SceneRenderer::projectLabels(World& world, Camera& cam, const Frame& f) {
    const ViewRect& vr = cam.viewport;
    float vw = vr.width * static_cast<float>(f.labelWidth), vh = vr.height * static_cast<float>(f.labelHeight);
    float aspect = vw / std::max(1.0f, vh);
    DrawPose eye = DrawPose::of(cam.object());
    Mat4 view = Mat4::view(eye.position, eye.rotation);
    Mat4 viewProj = cam.projectionMatrix(aspect) * view;
    float tanHalf = std::tan(math::clamp(cam.fieldOfView, 1.0f, 179.0f) * 0.5f * kDeg2Rad);
    for (TextLabel3D* t : world.findAll<TextLabel3D>()) {
        if (!t->enabled() || t->text.empty() || !cam.drawsLayer(t->object().layer())) continue;
        Vec3 p = DrawPose::of(t->object()).position;
        // Depth along the view, growing away from the eye. Testing it first drops points behind
        // the camera, which the perspective division would mirror into view.
        float z = view.transformPoint(p).z;
        if (z <= cam.nearClip || z > t->maxDistance || z > cam.farClip) continue;
        Vec3 ndc = viewProj.transformPoint(p);
        // The margin of 0.2 keeps labels whose anchor is just off the edge, as their text can
        // still reach into the view.
        if (std::fabs(ndc.x) > 1.2f || std::fabs(ndc.y) > 1.2f) continue;
        // World height to pixels: 0.5 high at depth 20, with 1080 rows and a tangent of 0.577,
        // gives 540 / 23.1, about 23.
        float px = cam.orthographic ? t->height * vh / (2.0f * cam.orthographicSize) : t->height * vh / (2.0f * tanHalf * z);
        // Held to a readable size; the far ones fade out instead of shrinking to a speck.
        const TextLabel3D::Look look = t->lookAt(px, z);
        if (!look.visible) continue;
        px = look.pixels;
        Color color = t->color;
        color.a *= look.alpha;
        float sx = vr.x * static_cast<float>(f.labelWidth) + (ndc.x * 0.5f + 0.5f) * vw;
        // Viewport and clip space count y from the bottom, the label screen from the top: in a
        // full view of 1080 rows, y 0.5 lies 810 from the bottom and so at 270.
        float sy = static_cast<float>(f.labelHeight) - (vr.y * static_cast<float>(f.labelHeight) + (ndc.y * 0.5f + 0.5f) * vh);
        labels_.push_back({{sx, sy}, px, color, t->text, t->bold, t->outline, z});
    }
    // Farthest first, so that painting in list order puts nearer labels on top.
    std::sort(labels_.begin(), labels_.end(), [](const ProjectedLabel& a, const ProjectedLabel& b) { return a.depth > b.depth; });
}

} // namespace vel
