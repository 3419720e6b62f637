/*
 * Runs one frame from scene to presented window. draw() renders the scene into the window or an
 * offscreen target, blits that target over, copies the pixels out on request, paints labels and
 * widgets through an ImGui context of its own, writes a requested PNG and swaps. This order
 * decides what a picture contains: a capture lacks the widgets, a screenshot has them. The state
 * lives in Impl, where attach() sets the window pointer that draw() tests before doing anything.
 */
#include "platform/render/gl/render_system.h"

#include "platform/render/gl/gl_api.h"
#include <imgui.h>
#ifdef __EMSCRIPTEN__
#define STB_IMAGE_WRITE_IMPLEMENTATION  // the browser build has no stb library to link
#endif
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/render/gl/font_set.h"
#include "platform/render/gl/imgui_renderer.h"
#include "platform/render/gl/scene_renderer.h"
#include "platform/render/gl/texture_cache.h"
#include "platform/render/gl/ui_painter.h"
#include "platform/render/gl/window.h"
#include "platform/render/adaptive_quality.h"
#include "platform/render/quality_settings.h"
#include "platform/render/render_settings.h"
#include "platform/ui/ui_system.h"

namespace vel {

// What attach() makes and draw() reuses from frame to frame. The world and the window are
// borrowed, so both must stay alive while draw() can run.
struct RenderSystem::Impl {
    World& world;
    Window* window = nullptr;
    ImGuiContext* imgui = nullptr;
    FontSet fonts;
    std::unique_ptr<SceneRenderer> scene;
    std::unique_ptr<ImguiRenderer> imguiRenderer;
    std::unique_ptr<TextureCache> textures;
    std::unique_ptr<UiPainter> painter;
    // Multisampled scene target (quality levels with anti-aliasing).
    unsigned msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
    // What the present target was built with. sceneTarget() compares these with the request to
    // decide on a rebuild; zeros mean that there is no target.
    int msaaW = 0, msaaH = 0, msaaSamples = 0;
    std::filesystem::path screenshotFile;
    bool screenshotPending = false;
    std::string screenshotError;
    double lastDrawMs = 0;
    bool capturePending = false;
    std::vector<unsigned char> captured;
    int capturedW = 0, capturedH = 0;

    explicit Impl(World& w) : world(w) {}
    ~Impl() {
        // A window means that attach() succeeded and GL objects exist, so its context must still
        // be current here.
        if (window) {
            // The painter goes before the textures because it was built on a reference to them.
            painter.reset();
            textures.reset();
            imguiRenderer.reset();
            scene.reset();
            releaseMsaa();
        }
        // Outside the window test, because a failed attach() leaves a context behind without a
        // window.
        if (imgui) ImGui::DestroyContext(imgui);
    }

    void releaseMsaa() {
        if (msaaFbo) glDeleteFramebuffers(1, &msaaFbo);
        if (msaaColor) glDeleteRenderbuffers(1, &msaaColor);
        if (msaaDepth) glDeleteRenderbuffers(1, &msaaDepth);
        // Zeroed names and sizes make a repeated call do nothing.
        msaaFbo = msaaColor = msaaDepth = 0;
        msaaW = msaaH = msaaSamples = 0;
    }

    // The framebuffer the scene is drawn into: the window's own, or one of its own
    // (multisampled, or smaller than the window: `own`), blitted to the window after.
    unsigned sceneTarget(int w, int h, int samples, bool own) {
#ifdef __EMSCRIPTEN__
        // A page's canvas has its own format, which an RGBA8 target cannot be blitted to; the
        // phone's quality levels draw straight into it, without anti-aliasing.
        samples = 0;
        // With both wishes switched off, the test below returns 0, the canvas itself.
        own = false;
#endif
        // Neither anti-aliasing nor another size is wanted: 0 stands for the window, and a target
        // left from an earlier quality level is freed.
        if (samples <= 0 && !own) {
            if (msaaFbo) releaseMsaa();
            return 0;
        }
        samples = std::max(samples, 0);
        if (msaaFbo && msaaW == w && msaaH == h && msaaSamples == samples) return msaaFbo;
        releaseMsaa();
        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        samples = std::min(samples, static_cast<int>(maxSamples));
        // Without multisampling in the driver, a picture of the window's size gains nothing from a
        // target of its own.
        if (samples <= 0 && !own) return 0;
        glGenFramebuffers(1, &msaaFbo);
        glGenRenderbuffers(1, &msaaColor);
        glGenRenderbuffers(1, &msaaDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaColor);
        // Zero samples give plain single-sampled storage, which is what a merely scaled-down
        // picture uses.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth);
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Falls back to the window: on 0, draw() renders at the window's size and skips the blit.
        if (!complete) {
            releaseMsaa();
            return 0;
        }
        msaaW = w;
        msaaH = h;
        msaaSamples = samples;
        return msaaFbo;
    }

    void writeScreenshot(int w, int h) {
        screenshotPending = false;
        std::vector<unsigned char> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        // Has to happen before swap(), after which the contents of the back buffer are undefined.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // GL rows start at the bottom; PNG rows at the top. Drop alpha: the window is opaque.
        std::vector<unsigned char> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
        // Row y of the read lands in row h - 1 - y: with h = 720, GL row 0 becomes PNG row 719.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    rgb[(static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3 + static_cast<size_t>(k)] =
                        px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4 + static_cast<size_t>(k)];
        // The error code keeps create_directories from throwing. If the folder is missing
        // afterwards, the write below fails and reports it.
        std::error_code ec;
        if (screenshotFile.has_parent_path()) std::filesystem::create_directories(screenshotFile.parent_path(), ec);
        if (!stbi_write_png(screenshotFile.string().c_str(), w, h, 3, rgb.data(), w * 3)) {
            screenshotError = "could not write " + screenshotFile.string();
            world.log().error("screenshot: " + screenshotError);
        } else {
            screenshotError.clear();
            world.log().info("screenshot written: " + screenshotFile.string());
        }
    }
};

RenderSystem::RenderSystem(World& world) : impl_(std::make_unique<Impl>(world)) {
    // Made now rather than from inside the draw phase, which iterates the subsystems.
    world.system<RenderSettings>();
    world.system<UiSystem>();
    world.system<AdaptiveQuality>();
#ifdef __EMSCRIPTEN__
    // A phone's browser starts at the fastest level; the adaptive quality raises it while the
    // frames leave headroom.
    world.app().qualityLevel = QualitySettings::kLevels[0];
#endif
}
RenderSystem::~RenderSystem() = default;

bool RenderSystem::attach(Window& window, std::string& error) {
    Impl& d = *impl_;
    // The caller may have an ImGui context of its own. It is put back further down, and ours stays
    // current only when there was none.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    d.imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(d.imgui);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    std::vector<std::string> warnings;
    // The fonts must be loaded before imguiRenderer->init(), which uploads the atlas as a texture.
    d.fonts.load(warnings);
    for (const auto& w : warnings) d.world.log().warn(w);
    d.scene = std::make_unique<SceneRenderer>();
    d.imguiRenderer = std::make_unique<ImguiRenderer>();
    d.window = &window;
    // The second init() is not run when the first fails, so error keeps the first reason.
    bool ok = d.scene->init(error) && d.imguiRenderer->init(error);
    ImGui::SetCurrentContext(previous ? previous : d.imgui);
    if (!ok) {
        // Back to the unattached state, in which draw() returns at once.
        d.scene.reset();
        d.imguiRenderer.reset();
        d.window = nullptr;
        return false;
    }
    d.textures = std::make_unique<TextureCache>();
    d.painter = std::make_unique<UiPainter>(d.fonts, *d.textures);
    return true;
}

bool RenderSystem::attached() const { return impl_->window != nullptr; }

void RenderSystem::requestScreenshot(std::filesystem::path file) {
    // One request is held at a time: a second call before the next draw() replaces the file.
    impl_->screenshotFile = std::move(file);
    impl_->screenshotPending = true;
}

void RenderSystem::requestCapture() { impl_->capturePending = true; }
const std::vector<unsigned char>& RenderSystem::capturedPixels() const { return impl_->captured; }
int RenderSystem::capturedWidth() const { return impl_->capturedW; }
int RenderSystem::capturedHeight() const { return impl_->capturedH; }

bool RenderSystem::screenshotPending() const { return impl_->screenshotPending; }
const std::string& RenderSystem::lastScreenshotError() const { return impl_->screenshotError; }
double RenderSystem::lastDrawMs() const { return impl_->lastDrawMs; }
const SceneStats& RenderSystem::lastSceneStats() const {
    // Returned by reference while there is no scene yet, so it has to outlive the call.
    static const SceneStats none;
    return impl_->scene ? impl_->scene->stats() : none;
}

void RenderSystem::draw() {
    Impl& d = *impl_;
    if (!d.window) return;
    auto start = std::chrono::steady_clock::now();
    int w = d.window->drawableWidth(), h = d.window->drawableHeight();
    QualitySettings q = QualitySettings::forLevel(d.world.app().qualityLevel);

    // A multisampled picture is resolved at its own size, so it is drawn at the window's.
    const float scale = q.msaaSamples > 0 ? 1.0f : std::clamp(q.renderScale, 0.25f, 1.0f);
    // At scale 0.75 a window of 1920 by 1080 gives 1440 by 810. The lower bound of 1 covers a
    // window of size 0.
    const int sw = std::max(1, static_cast<int>(std::lround(static_cast<float>(w) * scale)));
    const int sh = std::max(1, static_cast<int>(std::lround(static_cast<float>(h) * scale)));
    unsigned target = d.sceneTarget(sw, sh, q.msaaSamples, sw != w || sh != h);
    const int dw = target ? sw : w, dh = target ? sh : h;  // no target of its own: the window's size
    d.scene->render(d.world, dw, dh, q, target, w, h);
    if (target) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // GL resolves a multisampled source only between rectangles of equal size. Samples force
        // scale 1 above, so the stretching, filtered case is left to single-sampled targets.
        glBlitFramebuffer(0, 0, dw, dh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, dw == w && dh == h ? GL_NEAREST : GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    if (d.capturePending) {
        d.capturePending = false;
        d.captured.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
        // At this point the back buffer holds the finished scene and nothing has been painted over
        // it.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, d.captured.data());
        d.capturedW = w;
        d.capturedH = h;
    }

    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(d.imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    // ImGui asserts a positive time step, while the world's may be zero.
    io.DeltaTime = std::max(1e-4f, d.world.time().unscaledDelta);
    ImGui::NewFrame();
    // Labels and canvases go into one list in call order, so the canvases cover the labels.
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    d.painter->paintLabels3D(list, d.scene->labels());
    d.painter->paintCanvases(d.world, list, w, h);
    ImGui::Render();
    d.imguiRenderer->render(ImGui::GetDrawData(), w, h);
    ImGui::SetCurrentContext(previous ? previous : d.imgui);
    // Comes after the frame's draw commands, which refer to textures by name.
    d.textures->collect();

    if (d.screenshotPending) d.writeScreenshot(w, h);
    d.window->swap();
    // The span includes swap() and any waiting done inside it.
    d.lastDrawMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace vel
