#pragma once
// A linked GLSL program that tevhost draws with itself (the demo scene and
// the pass-through copy), drawn as one full-screen triangle.
//
// Lifetime: build() and release() with the context current; the destructor
// makes no GL call.

#include <cstdint>
#include <string>

namespace tevhost {

class GLProgram {
public:
    GLProgram() = default;
    GLProgram(const GLProgram&) = delete;
    GLProgram& operator=(const GLProgram&) = delete;

    // Compiles the fragment shader (GLSL 4.10 core) with a vertex shader that
    // covers the viewport and passes "uv" (0..1, y up). Throws
    // std::runtime_error with the first line of the driver's log on failure.
    void build(const std::string& name, const std::string& fragmentSource);
    void release();

    // Binds the program and the empty vertex array the triangle needs.
    void use() const;
    // Draws the full-screen triangle with the program bound by use().
    void draw() const;

    int32_t uniform(const char* name) const;
    uint32_t id() const { return program_; }

private:
    uint32_t program_ = 0;
    uint32_t vertexArray_ = 0;
};

}  // namespace tevhost
