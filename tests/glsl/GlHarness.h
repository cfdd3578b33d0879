#pragma once
// The few raw GL helpers the shader tests need to compile a program, draw a
// full-screen quad into a float target and read it back. The context itself
// comes from hostkit.

#include <GL/glew.h>

#include <array>
#include <string>
#include <vector>

namespace glsltest {

// Result of compiling and linking a program; log holds the driver's messages.
struct Program {
    GLuint id = 0;
    std::string log;
    bool ok() const { return id != 0; }
};

Program buildProgram(const std::string& vertexText, const std::string& fragmentText);
void deleteProgram(Program& program);

// RGBA32F texture of w x h texels (row-major from the bottom row, 4 floats
// per texel), clamp-to-edge with the given filter.
GLuint makeTexture(int w, int h, const std::vector<float>& rgba, GLenum filter = GL_NEAREST);
GLuint makeSolidTexture(const std::array<float, 4>& rgba);

// An RGBA32F render target of w x h.
struct Target {
    GLuint fbo = 0;
    GLuint tex = 0;
    int w = 0;
    int h = 0;
};
Target makeTarget(int w, int h);
void deleteTarget(Target& target);

// The screen quad: two triangles, position at location 0 (vec4), uv at
// location 1 (vec2).
class ScreenQuad {
public:
    ScreenQuad();
    ~ScreenQuad();
    ScreenQuad(const ScreenQuad&) = delete;
    ScreenQuad& operator=(const ScreenQuad&) = delete;
    void draw() const;

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
};

// Uniform setters by name on the current program; unknown names are ignored
// just as GL ignores location -1.
void setFloat(GLuint program, const char* name, float v);
void setVec2(GLuint program, const char* name, float x, float y);
void setVec4(GLuint program, const char* name, const std::array<float, 4>& v);
void setInt(GLuint program, const char* name, int v);
void bindTexture(GLuint program, const char* sampler, int unit, GLuint texture);

// Draws the quad with the current program into target and reads every
// texel back (bottom row first, 4 floats each).
std::vector<float> drawAndRead(const ScreenQuad& quad, const Target& target);

}  // namespace glsltest
