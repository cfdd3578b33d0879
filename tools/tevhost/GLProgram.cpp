/*
 * Links a caller's fragment shader with a fixed vertex shader and draws the result as one triangle
 * without any vertex data. Both stages go through compile(), and the program is stored only once
 * linking has succeeded. A draw takes build() once, then use() before draw(), with uniforms set in
 * between.
 */
#include "tools/tevhost/GLProgram.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <stdexcept>
#include <vector>

namespace tevhost {
namespace {

// One triangle larger than the viewport; the positions come from the vertex
// index, so no vertex buffer is needed.
const char* const kVertexShader = R"(#version 410 core
out vec2 uv;
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    uv = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

std::string firstLine(const std::string& text) {
    const size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

// The caller owns the returned shader; on failure it is deleted here before the throw.
GLuint compile(GLenum stage, const std::string& source, const std::string& name) {
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The extra zero byte keeps the log a valid empty string when the driver reports a length
        // of 0.
        std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        glDeleteShader(shader);
        throw std::runtime_error("tevhost's " + name + " shader does not compile: " + firstLine(log.data()));
    }
    return shader;
}

}  // namespace

void GLProgram::build(const std::string& name, const std::string& fragmentSource) {
    // Dropping the old program first allows repeated builds, and means that a failed build leaves
    // id() at 0.
    release();
    const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader, name);
    GLuint fragment = 0;
    try {
        fragment = compile(GL_FRAGMENT_SHADER, fragmentSource, name);
    } catch (...) {
        // The vertex shader already exists at this point and would leak if the fragment shader
        // failed.
        glDeleteShader(vertex);
        throw;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Shaders still attached are only marked for deletion; GL frees them together with the
    // program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        std::vector<char> log(4096, '\0');
        glGetProgramInfoLog(program, static_cast<GLsizei>(log.size() - 1), nullptr, log.data());
        glDeleteProgram(program);
        throw std::runtime_error("tevhost's " + name + " shader does not link: " + firstLine(log.data()));
    }
    program_ = program;
    // A core profile context draws nothing without a bound vertex array, even when no attributes
    // are read.
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    vertexArray_ = vertexArray;
}

void GLProgram::release() {
    if (program_ != 0)
        glDeleteProgram(program_);
    if (vertexArray_ != 0) {
        GLuint vertexArray = vertexArray_;
        glDeleteVertexArrays(1, &vertexArray);
    }
    // Zeroed names turn a repeated release() into a no-op.
    program_ = vertexArray_ = 0;
}

void GLProgram::use() const {
    glUseProgram(program_);
    glBindVertexArray(vertexArray_);
}

// Vertex indices 0, 1 and 2 give the corners (-1,-1), (3,-1) and (-1,3). The part inside the
// viewport has uv from 0 to 1.
void GLProgram::draw() const {
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Answers -1 for a name the linked program doesn't use; glUniform calls ignore that location.
int32_t GLProgram::uniform(const char* name) const {
    return glGetUniformLocation(program_, name);
}

}  // namespace tevhost
