/*
 * Uploads the font atlas once and then replays ImGui's recorded draw lists as clipped, textured
 * triangles. init() needs a current ImGui context whose fonts are already loaded, since it reads
 * the atlas pixels there and stores the texture name back into it. render() streams one list at a
 * time through a shared pair of vertex and index buffers, and sets the blend, cull, depth test and
 * scissor state itself.
 */
#include "platform/render/gl/imgui_renderer.h"

#include "platform/render/gl/gl_api.h"
#include <imgui.h>

#include <cstddef>

#include "platform/render/mat4.h"

namespace vel {

namespace {

constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uProj;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uProj * vec4(aPos, 0.0, 1.0);
}
)";

constexpr const char* kFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 outColor;
void main() { outColor = vColor * texture(uTexture, vUv); }
)";

} // namespace

// Zero names mark objects that init() never made, so a renderer whose program failed to build
// deletes nothing here.
ImguiRenderer::~ImguiRenderer() {
    if (fontTexture_) glDeleteTextures(1, &fontTexture_);
    if (ebo_) glDeleteBuffers(1, &ebo_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
}

namespace {
// The vertex layout from vertex `first` of the bound buffer on.
void pointAttributes(size_t first) {
    // Moves the start by whole vertices: with ImGui's default 20-byte vertex, first = 100 puts the
    // positions at byte 2000. The pointers refer to whatever buffer is bound to GL_ARRAY_BUFFER at
    // the call.
    const size_t base = first * sizeof(ImDrawVert);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(base + offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(base + offsetof(ImDrawVert, uv)));
    // Normalised, so colour bytes from 0 to 255 reach the shader as 0 to 1.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert), reinterpret_cast<void*>(base + offsetof(ImDrawVert, col)));
}
} // namespace

bool ImguiRenderer::init(std::string& error) {
    if (!program_.build(kVertex, kFragment, error)) return false;
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ebo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    pointAttributes(0);
    glBindVertexArray(0);

    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    glGenTextures(1, &fontTexture_);
    glBindTexture(GL_TEXTURE_2D, fontTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Commands that use the atlas hand this value back through GetTexID(), where render() turns it
    // into a GL name again.
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(fontTexture_)));
    return true;
}

void ImguiRenderer::render(const ImDrawData* data, int fbw, int fbh) {
    if (!data || data->CmdListsCount == 0) return;
    // Draws to the window itself, so the widgets keep full resolution whatever size the scene was
    // drawn at.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, fbw, fbh);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha has its own factors so that coverage adds up: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 =
    // 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    program_.use();
    // Pixels with origin top-left to clip space.
    Mat4 proj;
    // Maps x from 0..fbw to -1..1 and flips y: on a 1280 by 720 target, pixel (640, 180) becomes
    // (0, 0.5).
    proj.at(0, 0) = 2.0f / static_cast<float>(fbw);
    proj.at(1, 1) = -2.0f / static_cast<float>(fbh);
    proj.at(0, 3) = -1.0f;
    proj.at(1, 3) = 1.0f;
    program_.set("uProj", proj);
    program_.set("uTexture", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        // Replaces the whole store, so lists may differ in size and draws already issued keep the
        // old contents.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawVert)),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->IdxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawIdx)),
                     list->IdxBuffer.Data, GL_STREAM_DRAW);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            ImVec4 clip = cmd.ClipRect;
            // An empty rectangle shows nothing, and glScissor rejects a negative size.
            if (clip.z <= clip.x || clip.w <= clip.y) continue;
            // ImGui measures y from the top and GL from the bottom: with fbh 720, a clip from y
            // 100 to 300 starts at 720 - 300 = 420 and is 200 high.
            glScissor(static_cast<int>(clip.x), static_cast<int>(static_cast<float>(fbh) - clip.w),
                      static_cast<int>(clip.z - clip.x), static_cast<int>(clip.w - clip.y));
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(cmd.GetTexID())));
#ifdef __EMSCRIPTEN__
            // WebGL 2 has no base-vertex draws: the attributes start at the command's first vertex.
            pointAttributes(cmd.VtxOffset);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                           sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(static_cast<uintptr_t>(cmd.IdxOffset) * sizeof(ImDrawIdx)));
#else
            // Indices count from the command's own first vertex and GL adds VtxOffset to them,
            // which lets 16-bit indices reach beyond vertex 65535.
            glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                                     sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                     reinterpret_cast<void*>(static_cast<uintptr_t>(cmd.IdxOffset) * sizeof(ImDrawIdx)),
                                     static_cast<GLint>(cmd.VtxOffset));
#endif
        }
    }
    // Left on, the scissor would also limit the clears and blits that follow.
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
}

} // namespace vel
