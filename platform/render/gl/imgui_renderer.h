// Draws Dear ImGui's draw lists with our own GL 3.3 program (the widget pass). Textures are
// GL texture names passed as ImTextureID. Main thread, with the window's GL context current.
#pragma once

#include <string>

#include "platform/render/gl/gl_program.h"

struct ImDrawData;

namespace vel {

class ImguiRenderer {
public:
    ~ImguiRenderer();
    // Builds the program and uploads the current font atlas of the ImGui context.
    bool init(std::string& error);
    void render(const ImDrawData* data, int framebufferWidth, int framebufferHeight);

private:
    GlProgram program_;
    unsigned vao_ = 0, vbo_ = 0, ebo_ = 0, fontTexture_ = 0;
};

} // namespace vel
