// The GL entry points: desktop OpenGL 3.3 through the loader, or WebGL 2 (OpenGL ES 3.0) in the
// browser build, where the browser is the loader.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

namespace vel {

// The first line of every shader of ours: GLSL 3.30 on the desktop, GLSL ES 3.00 with its
// precision lines in the browser. Sources are written in the common part of both.
inline constexpr const char* kGlslHeader =
#ifdef __EMSCRIPTEN__
    "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n";
#else
    "#version 330 core\n";
#endif

} // namespace vel
