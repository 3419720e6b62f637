// A linked GLSL program with cached uniform locations. Needs a current GL context.
#pragma once

#include <string>
#include <unordered_map>

namespace vel {

struct Mat4;

class GlProgram {
public:
    GlProgram() = default;
    ~GlProgram();
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    // False with `error` set when a stage does not compile or the program does not link.
    bool build(const char* vertexSource, const char* fragmentSource, std::string& error);
    void use() const;
    int uniform(const char* name);
    void set(const char* name, int v);
    void set(const char* name, float v);
    void set(const char* name, float x, float y);
    void set(const char* name, float x, float y, float z);
    void set(const char* name, float x, float y, float z, float w);
    void set(const char* name, const Mat4& m);

private:
    unsigned id_ = 0;
    std::unordered_map<std::string, int> locations_;
};

} // namespace vel
