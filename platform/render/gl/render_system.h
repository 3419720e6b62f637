// The renderer of a windowed world: in the world's draw phase it draws the 3D scene (every
// camera), the 3D labels and the widgets of every canvas, writes a requested screenshot and
// presents the frame. Headless worlds never create it. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "platform/render/gl/scene_renderer.h"

namespace vel {

class Window;

class RenderSystem : public Subsystem {
public:
    explicit RenderSystem(World& world);
    ~RenderSystem() override;

    // Binds to a window whose GL context is current; false with `error` set when the GL set-up fails.
    bool attach(Window& window, std::string& error);
    bool attached() const;

    // Writes a PNG of the next drawn frame (window size, after the widgets).
    void requestScreenshot(std::filesystem::path file);
    bool screenshotPending() const;
    // Empty after a written screenshot, else why the last one failed.
    const std::string& lastScreenshotError() const;

    // Keeps the 3D scene of the next drawn frame (before the 3D labels and the widgets) as
    // RGBA rows from the bottom; capturedPixels() is empty until one was kept.
    void requestCapture();
    const std::vector<unsigned char>& capturedPixels() const;
    int capturedWidth() const;
    int capturedHeight() const;

    // CPU time of the last draw() in milliseconds (GL work is not waited for).
    double lastDrawMs() const;
    // Cameras, draw calls and triangles of the last drawn 3D scene.
    const SceneStats& lastSceneStats() const;

    void draw() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vel
