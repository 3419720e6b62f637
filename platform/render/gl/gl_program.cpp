/*
 * Builds a GL program from a vertex and a fragment source and sets its uniforms by name. build()
 * comes first; use() must then bind the program before set(), because glUniform calls act on
 * whichever program is bound. All of it, the destructor included, needs the GL context to be
 * current.
 */
#include "platform/render/gl/gl_program.h"

#include "platform/render/gl/gl_api.h"

#include <string>
#include <string_view>

#include "platform/render/mat4.h"

namespace vel {

namespace {

constexpr std::string_view kDesktopVersion = "#version 330 core\n";

GLuint compile(GLenum stage, const char* src, std::string& error) {
    // Sources open with the desktop's version line; the platform's header replaces it.
    std::string text(src);
    // The prefix must match to the character, line break included; a source that opens differently
    // is compiled unchanged.
    if (text.starts_with(kDesktopVersion)) text.replace(0, kDesktopVersion.size(), kGlslHeader);
    const char* source = text.c_str();
    GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = std::string(stage == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
        glDeleteShader(s);
        // GL never gives a real shader the name 0, so build() can test for it as failure.
        return 0;
    }
    return s;
}

} // namespace

GlProgram::~GlProgram() {
    if (id_) glDeleteProgram(id_);
}

bool GlProgram::build(const char* vs, const char* fs, std::string& error) {
    GLuint v = compile(GL_VERTEX_SHADER, vs, error);
    if (!v) return false;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs, error);
    if (!f) {
        glDeleteShader(v);
        return false;
    }
    id_ = glCreateProgram();
    glAttachShader(id_, v);
    glAttachShader(id_, f);
    glLinkProgram(id_);
    // Attached shaders are only marked for deletion here; GL frees them once the program is gone.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(id_, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(id_, sizeof log, nullptr, log);
        error = std::string("link: ") + log;
        // The failed program keeps its id_, and the destructor deletes it.
        return false;
    }
    return true;
}

void GlProgram::use() const { glUseProgram(id_); }

int GlProgram::uniform(const char* name) {
    auto it = locations_.find(name);
    if (it != locations_.end()) return it->second;
    int loc = glGetUniformLocation(id_, name);
    // A name the program lacks is cached too, as -1, which the glUniform calls silently ignore.
    locations_.emplace(name, loc);
    return loc;
}

void GlProgram::set(const char* n, int v) { glUniform1i(uniform(n), v); }
void GlProgram::set(const char* n, float v) { glUniform1f(uniform(n), v); }
void GlProgram::set(const char* n, float x, float y) { glUniform2f(uniform(n), x, y); }
void GlProgram::set(const char* n, float x, float y, float z) { glUniform3f(uniform(n), x, y, z); }
void GlProgram::set(const char* n, float x, float y, float z, float w) { glUniform4f(uniform(n), x, y, z, w); }
// GL_FALSE means no transposing, so m.m has to hold the matrix column by column.
void GlProgram::set(const char* n, const Mat4& m) { glUniformMatrix4fv(uniform(n), 1, GL_FALSE, m.m); }

} // namespace vel
