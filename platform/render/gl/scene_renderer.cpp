#include "platform/render/gl/scene_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/draw_pose.h"
#include "platform/render/gl/scene_shaders.h"
#include "platform/render/light.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_emitter.h"
#include "platform/render/render_settings.h"
#include "platform/render/text_label_3d.h"

namespace vel {

namespace {

constexpr float kSunScale = 0.55f;        // light intensity 1 of the sun, as diffuse strength
constexpr float kPointScale = 0.35f;      // the same for point and spot lights
constexpr float kShadowDistance = 70.0f;  // metres of the view covered by the sun's shadow map
constexpr float kShadowDepth = 300.0f;    // metres along the sun covered by the shadow map
constexpr float kMinLabelPixels = 6.0f;
constexpr float kMaxLabelPixels = 96.0f;
constexpr int kShadowUnit = 1;

Vec3 rgb(Color c) { return {c.r, c.g, c.b}; }

} // namespace

struct SceneRenderer::Frame {
    int width = 1, height = 1;
    unsigned target = 0;
    QualitySettings quality;
    RenderSettings* settings = nullptr;
    Light* sun = nullptr;
    float reflect = 1.0f;
    struct Item {
        MeshRenderer* renderer;
        Mat4 model;
        int layer;
    };
    std::vector<Item> items;
    std::vector<Light*> lights;  // point and spot lights that shine
};

SceneRenderer::SceneRenderer() = default;

SceneRenderer::~SceneRenderer() {
    if (emptyVao_) glDeleteVertexArrays(1, &emptyVao_);
    if (particleVbo_) glDeleteBuffers(1, &particleVbo_);
    if (particleVao_) glDeleteVertexArrays(1, &particleVao_);
    if (shadowTex_) glDeleteTextures(1, &shadowTex_);
    if (shadowFbo_) glDeleteFramebuffers(1, &shadowFbo_);
}

bool SceneRenderer::init(std::string& error) {
    if (!lit_.build(shaders::kLitVertex, shaders::kLitFragment, error)) return false;
    if (!shadow_.build(shaders::kShadowVertex, shaders::kShadowFragment, error)) return false;
    if (!sky_.build(shaders::kSkyVertex, shaders::kSkyFragment, error)) return false;
    if (!particles_.build(shaders::kParticleVertex, shaders::kParticleFragment, error)) return false;
    glGenVertexArrays(1, &emptyVao_);
    glGenVertexArrays(1, &particleVao_);
    glGenBuffers(1, &particleVbo_);
    glBindVertexArray(particleVao_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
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

void SceneRenderer::ensureShadowMap(int size) {
    if (size == shadowSize_) return;
    if (!shadowTex_) glGenTextures(1, &shadowTex_);
    if (!shadowFbo_) glGenFramebuffers(1, &shadowFbo_);
    glBindTexture(GL_TEXTURE_2D, shadowTex_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex_, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    shadowSize_ = size;
}

void SceneRenderer::render(World& world, int width, int height, const QualitySettings& quality, unsigned target) {
    labels_.clear();
    stats_ = {};
    meshes_.collect();

    Frame f;
    f.width = std::max(1, width);
    f.height = std::max(1, height);
    f.target = target;
    f.quality = quality;
    f.settings = &world.system<RenderSettings>();
    f.sun = f.settings->activeSun();
    if (f.sun && !f.sun->lit()) f.sun = nullptr;
    f.reflect = f.settings->reflectionStrength();
    for (MeshRenderer* r : world.findAll<MeshRenderer>())
        if (r->enabled() && r->mesh) f.items.push_back({r, DrawPose::of(r->object()).matrix(), r->object().layer()});
    for (Light* l : world.findAll<Light>())
        if (l->type != LightType::Directional && l->lit()) f.lights.push_back(l);

    std::vector<Camera*> cams;
    for (Camera* c : world.findAll<Camera>())
        if (c->enabled()) cams.push_back(c);
    std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });

    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(0, 0, f.width, f.height);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Camera* mainCam = Camera::main(world);
    for (Camera* c : cams) {
        renderCamera(world, *c, f);
        if (c == mainCam) projectLabels(world, *c, f);
        ++stats_.cameras;
    }
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
}

void SceneRenderer::renderCamera(World& world, Camera& cam, Frame& f) {
    const ViewRect& vr = cam.viewport;
    int vx = static_cast<int>(std::lround(math::clamp01(vr.x) * static_cast<float>(f.width)));
    int vy = static_cast<int>(std::lround(math::clamp01(vr.y) * static_cast<float>(f.height)));
    int vw = std::max(1, static_cast<int>(std::lround(math::clamp01(vr.width) * static_cast<float>(f.width))));
    int vh = std::max(1, static_cast<int>(std::lround(math::clamp01(vr.height) * static_cast<float>(f.height))));
    float aspect = static_cast<float>(vw) / static_cast<float>(vh);
    DrawPose eye = DrawPose::of(cam.object());
    Mat4 view = Mat4::view(eye.position, eye.rotation);
    Mat4 proj = cam.projectionMatrix(aspect);
    Mat4 viewProj = proj * view;

    // --- sun shadow map, fitted to the part of the view nearest the eye
    bool shadows = f.quality.shadowMapSize > 0 && cam.renderShadows && f.sun && f.sun->castShadows;
    Mat4 shadowMat;
    if (shadows) {
        ensureShadowMap(f.quality.shadowMapSize);
        float reach = std::min(cam.farClip, kShadowDistance);
        float radius = reach * 0.5f;
        Vec3 sunDir = f.sun->direction();
        Vec3 centre = eye.position + eye.forward() * radius;
        Quat sunRot = Quat::lookRotation(sunDir, std::fabs(sunDir.y) > 0.99f ? Vec3::forward() : Vec3::up());
        // Snap the centre to whole shadow texels so edges do not crawl as the camera moves.
        float texel = 2.0f * radius / static_cast<float>(shadowSize_);
        Vec3 local = sunRot.inverse() * centre;
        local.x = std::floor(local.x / texel) * texel;
        local.y = std::floor(local.y / texel) * texel;
        centre = sunRot * local;
        Mat4 lightView = Mat4::view(centre - sunDir * (kShadowDepth * 0.5f), sunRot);
        Mat4 lightProj = Mat4::orthographic(radius, 1.0f, 0.1f, kShadowDepth);
        shadowMat = lightProj * lightView;
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
        glViewport(0, 0, shadowSize_, shadowSize_);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        glDisable(GL_CULL_FACE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 2.0f);
        shadow_.use();
        shadow_.set("uViewProj", shadowMat);
        for (auto& it : f.items) {
            if (!it.renderer->castShadows || !cam.drawsLayer(it.layer)) continue;
            const GpuMesh* g = meshes_.get(it.renderer->mesh);
            if (!g) continue;
            bool opaque = false;
            for (auto& m : it.renderer->materials) opaque |= m && !m->transparent && m->shading != Shading::Sky;
            if (!opaque) continue;
            shadow_.set("uModel", it.model);
            glBindVertexArray(g->vao);
            glDrawElements(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_INT, nullptr);
            ++stats_.drawCalls;
            stats_.triangles += g->indexCount / 3;
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, f.target);
    glViewport(vx, vy, vw, vh);
    glScissor(vx, vy, vw, vh);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);

    // --- clear, sky
    RenderSettings& rs = *f.settings;
    Material* sky = rs.sky && rs.sky->shading == Shading::Sky ? rs.sky.get() : nullptr;
    float blend = sky ? math::clamp01(sky->getFloat("_Blend")) : 0.0f;
    Vec3 sunDir = f.sun ? f.sun->direction() : Vec3{0, -1, 0};
    if (cam.clearMode == ClearMode::DepthOnly) {
        glClear(GL_DEPTH_BUFFER_BIT);
    } else {
        Color cc = cam.clearColor;
        glClearColor(cc.r, cc.g, cc.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (cam.clearMode == ClearMode::Sky && sky) {
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_BLEND);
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
            glBindVertexArray(emptyVao_);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            ++stats_.drawCalls;
        }
    }

    // --- lit and unlit meshes
    Color fogC = sky ? Color::blend(sky->getColor("_DayHorizon"), sky->getColor("_NightHorizon"), blend) : rs.fogColor;
    bool fogOn = rs.fog && !cam.orthographic;
    float farClip = std::max(cam.nearClip + 0.01f, cam.farClip);
    lit_.use();
    lit_.set("uViewProj", viewProj);
    lit_.set("uEye", eye.position.x, eye.position.y, eye.position.z);
    lit_.set("uAmbient", rs.ambientColor.r, rs.ambientColor.g, rs.ambientColor.b);
    lit_.set("uReflect", f.reflect);
    lit_.set("uHasSun", f.sun ? 1 : 0);
    lit_.set("uSunDir", sunDir.x, sunDir.y, sunDir.z);
    Vec3 sunC = f.sun ? rgb(f.sun->color) * (f.sun->intensity * kSunScale) : Vec3{};
    lit_.set("uSunColor", sunC.x, sunC.y, sunC.z);
    lit_.set("uFogOn", fogOn ? 1 : 0);
    lit_.set("uFogColor", fogC.r, fogC.g, fogC.b);
    lit_.set("uFogRange", farClip * math::clamp01(rs.fogStart), farClip);
    lit_.set("uShadows", shadows ? 1 : 0);
    lit_.set("uShadowMat", shadowMat);
    lit_.set("uShadowTexel", 1.0f / static_cast<float>(std::max(1, shadowSize_)));
    lit_.set("uShadowMap", kShadowUnit);
    glActiveTexture(GL_TEXTURE0 + kShadowUnit);
    glBindTexture(GL_TEXTURE_2D, shadowTex_);
    glActiveTexture(GL_TEXTURE0);

    // The nearest lights that reach the view.
    std::vector<Light*> near = f.lights;
    auto reachFromEye = [&](Light* l) { return Vec3::distance(DrawPose::of(l->object()).position, eye.position) - l->range; };
    std::sort(near.begin(), near.end(), [&](Light* a, Light* b) { return reachFromEye(a) < reachFromEye(b); });
    if (near.size() > static_cast<size_t>(shaders::kMaxLights)) near.resize(shaders::kMaxLights);
    float lp[shaders::kMaxLights * 4] = {}, lc[shaders::kMaxLights * 4] = {}, ld[shaders::kMaxLights * 4] = {};
    for (size_t i = 0; i < near.size(); ++i) {
        Light* l = near[i];
        DrawPose p = DrawPose::of(l->object());
        Vec3 c = rgb(l->color) * (l->intensity * kPointScale);
        Vec3 d = p.forward();
        lp[i * 4 + 0] = p.position.x; lp[i * 4 + 1] = p.position.y; lp[i * 4 + 2] = p.position.z;
        lp[i * 4 + 3] = std::max(0.01f, l->range);
        lc[i * 4 + 0] = c.x; lc[i * 4 + 1] = c.y; lc[i * 4 + 2] = c.z;
        lc[i * 4 + 3] = l->type == LightType::Spot ? 1.0f : 0.0f;
        ld[i * 4 + 0] = d.x; ld[i * 4 + 1] = d.y; ld[i * 4 + 2] = d.z;
        ld[i * 4 + 3] = std::cos(math::clamp(l->spotAngle, 1.0f, 179.0f) * 0.5f * kDeg2Rad);
    }
    lit_.set("uLightCount", static_cast<int>(near.size()));
    glUniform4fv(lit_.uniform("uLightPos"), shaders::kMaxLights, lp);
    glUniform4fv(lit_.uniform("uLightColor"), shaders::kMaxLights, lc);
    glUniform4fv(lit_.uniform("uLightDir"), shaders::kMaxLights, ld);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glFrontFace(GL_CW);
    struct Pending {
        float distance;
        const Frame::Item* item;
        int slot;
    };
    std::vector<Pending> transparent;
    auto drawSlot = [&](const Frame::Item& it, int slot) {
        const Material* m = it.renderer->materials[static_cast<size_t>(slot)].get();
        const GpuMesh* g = meshes_.get(it.renderer->mesh);
        if (!g) return;
        SubMesh sm = it.renderer->mesh->subMesh(slot);
        if (sm.indexCount == 0 || static_cast<int>(sm.firstIndex + sm.indexCount) > g->indexCount) return;
        if (m->doubleSided)
            glDisable(GL_CULL_FACE);
        else
            glEnable(GL_CULL_FACE);
        lit_.set("uModel", it.model);
        lit_.set("uColor", m->color.r, m->color.g, m->color.b, m->color.a);
        lit_.set("uEmission", m->emission.r, m->emission.g, m->emission.b);
        lit_.set("uSmooth", math::clamp01(m->smoothness));
        lit_.set("uLit", m->shading == Shading::Lit ? 1 : 0);
        lit_.set("uShadows", shadows && it.renderer->receiveShadows ? 1 : 0);
        glBindVertexArray(g->vao);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(sm.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(sm.firstIndex) * sizeof(uint32_t)));
        ++stats_.drawCalls;
        stats_.triangles += sm.indexCount / 3;
    };
    glDisable(GL_BLEND);
    for (const auto& it : f.items) {
        if (!cam.drawsLayer(it.layer)) continue;
        for (int s = 0; s < static_cast<int>(it.renderer->materials.size()); ++s) {
            const Material* m = it.renderer->materials[static_cast<size_t>(s)].get();
            if (!m || m->shading == Shading::Sky) continue;
            if (m->transparent) {
                Vec3 c{it.model.at(0, 3), it.model.at(1, 3), it.model.at(2, 3)};
                transparent.push_back({Vec3::distance(c, eye.position) - static_cast<float>(m->renderQueue) * 1e6f, &it, s});
                continue;
            }
            drawSlot(it, s);
        }
    }
    std::sort(transparent.begin(), transparent.end(), [](const Pending& a, const Pending& b) { return a.distance > b.distance; });
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    // Marks and decals lie on other surfaces: pull them forward a little in depth.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -2.0f);
    for (const Pending& p : transparent) drawSlot(*p.item, p.slot);
    glDisable(GL_POLYGON_OFFSET_FILL);

    drawParticles(world, cam, f);
    (void)viewProj;
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
}

void SceneRenderer::drawParticles(World& world, Camera& cam, Frame& f) {
    DrawPose eye = DrawPose::of(cam.object());
    Vec3 right = eye.rotation * Vec3::right(), up = eye.rotation * Vec3::up();
    particleVerts_.clear();
    for (ParticleEmitter* e : world.findAll<ParticleEmitter>()) {
        if (!e->enabled() || !cam.drawsLayer(e->object().layer())) continue;
        for (const Particle& p : e->particles()) {
            Vec3 r = right * (p.size * 0.5f), u = up * (p.size * 0.5f);
            Vec3 corners[4] = {p.position - r - u, p.position - r + u, p.position + r + u, p.position + r - u};
            const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
            const int order[6] = {0, 1, 2, 0, 2, 3};
            for (int k : order) {
                Vec3 c = corners[k];
                particleVerts_.insert(particleVerts_.end(), {c.x, c.y, c.z, p.color.r, p.color.g, p.color.b,
                                                             math::clamp01(p.color.a), uv[k][0], uv[k][1]});
            }
            ++stats_.particles;
        }
    }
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
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(particleVao_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(particleVerts_.size() * sizeof(float)), particleVerts_.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(particleVerts_.size() / 9));
    ++stats_.drawCalls;
}

void SceneRenderer::projectLabels(World& world, Camera& cam, const Frame& f) {
    const ViewRect& vr = cam.viewport;
    float vw = vr.width * static_cast<float>(f.width), vh = vr.height * static_cast<float>(f.height);
    float aspect = vw / std::max(1.0f, vh);
    DrawPose eye = DrawPose::of(cam.object());
    Mat4 view = Mat4::view(eye.position, eye.rotation);
    Mat4 viewProj = cam.projectionMatrix(aspect) * view;
    float tanHalf = std::tan(math::clamp(cam.fieldOfView, 1.0f, 179.0f) * 0.5f * kDeg2Rad);
    for (TextLabel3D* t : world.findAll<TextLabel3D>()) {
        if (!t->enabled() || t->text.empty() || !cam.drawsLayer(t->object().layer())) continue;
        Vec3 p = DrawPose::of(t->object()).position;
        float z = view.transformPoint(p).z;
        if (z <= cam.nearClip || z > t->maxDistance || z > cam.farClip) continue;
        Vec3 ndc = viewProj.transformPoint(p);
        if (std::fabs(ndc.x) > 1.2f || std::fabs(ndc.y) > 1.2f) continue;
        float px = cam.orthographic ? t->height * vh / (2.0f * cam.orthographicSize) : t->height * vh / (2.0f * tanHalf * z);
        if (px < kMinLabelPixels) continue;
        px = std::min(px, kMaxLabelPixels);
        float sx = vr.x * static_cast<float>(f.width) + (ndc.x * 0.5f + 0.5f) * vw;
        float sy = static_cast<float>(f.height) - (vr.y * static_cast<float>(f.height) + (ndc.y * 0.5f + 0.5f) * vh);
        labels_.push_back({{sx, sy}, px, t->color, t->text, t->bold, t->outline, z});
    }
    std::sort(labels_.begin(), labels_.end(), [](const ProjectedLabel& a, const ProjectedLabel& b) { return a.depth > b.depth; });
}

} // namespace vel
