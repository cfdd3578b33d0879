/*
 * Turns shader text into linked programs, wraps float textures and framebuffers, and draws a quad
 * whose texels come back as a float array. A caller builds a Program, makes it current, sets its
 * uniforms and textures, then passes a ScreenQuad and a Target to drawAndRead. Everything acts on
 * the current GL context and its bindings: helpers that bind a framebuffer leave framebuffer 0
 * bound, and bindTexture leaves unit 0 active. Build errors are reported through Program::log and
 * an id of 0. Programs, textures and targets are plain handles that the caller must delete.
 */
#include "GlHarness.h"

namespace glsltest {

namespace {

// Returns 0 when compilation fails, after deleting the shader; warnings of a successful compile
// are appended to log too.
GLuint compileStage(GLenum stage, const std::string& text, std::string& log)
{
    GLuint shader = glCreateShader(stage);
    const char* src = text.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    GLint len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    // The reported length counts the terminating NUL, so 1 would mean an empty message.
    if (len > 1) {
        std::string msg(static_cast<size_t>(len), '\0');
        glGetShaderInfoLog(shader, len, nullptr, msg.data());
        log += (stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + msg;
    }
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

Program buildProgram(const std::string& vertexText, const std::string& fragmentText)
{
    Program result;
    // Both stages are compiled before either result is checked, so one run logs the errors of
    // both.
    GLuint vs = compileStage(GL_VERTEX_SHADER, vertexText, result.log);
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragmentText, result.log);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return result;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // A linked program keeps its own executable, so the shader objects can go whether or not
    // linking worked; while still attached they would only be marked for deletion.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    GLint len = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
    if (len > 1) {
        std::string msg(static_cast<size_t>(len), '\0');
        glGetProgramInfoLog(program, len, nullptr, msg.data());
        result.log += "link: " + msg;
    }
    if (!ok) {
        glDeleteProgram(program);
        return result;
    }
    result.id = program;
    return result;
}

void deleteProgram(Program& program)
{
    if (program.id)
        glDeleteProgram(program.id);
    program.id = 0;
}

// rgba must hold w * h * 4 floats, because GL reads that many from the pointer without knowing the
// vector's size.
GLuint makeTexture(int w, int h, const std::vector<float>& rgba, GLenum filter)
{
    // Leaves the binding of the active unit as it was: tests create textures
    // while others are already bound for a draw.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
    // The default minification filter needs mipmaps, and with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return tex;
}

GLuint makeSolidTexture(const std::array<float, 4>& rgba)
{
    return makeTexture(1, 1, std::vector<float>(rgba.begin(), rgba.end()));
}

Target makeTarget(int w, int h)
{
    Target t;
    t.w = w;
    t.h = h;
    t.tex = makeTexture(w, h, std::vector<float>(static_cast<size_t>(w * h * 4), 0.0f));
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return t;
}

void deleteTarget(Target& target)
{
    if (target.fbo) glDeleteFramebuffers(1, &target.fbo);
    if (target.tex) glDeleteTextures(1, &target.tex);
    // Zeroed handles make a second call do nothing.
    target = Target{};
}

ScreenQuad::ScreenQuad()
{
    // x, y, z, w, u, v for two triangles covering the viewport
    const float v[] = {
        -1, -1, 0, 1, 0, 0,   1, -1, 0, 1, 1, 0,   1, 1, 0, 1, 1, 1,
        -1, -1, 0, 1, 0, 0,   1, 1, 0, 1, 1, 1,   -1, 1, 0, 1, 0, 1,
    };
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    // Each vertex is 6 floats, 24 bytes; uv starts after the 4 position floats, at byte 16.
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(4 * sizeof(float)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

ScreenQuad::~ScreenQuad()
{
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
}

void ScreenQuad::draw() const
{
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
}

// The location comes from program but the value goes to whichever program is in use, so the two
// must be the same; this holds for the other setters as well.
void setFloat(GLuint program, const char* name, float v)
{
    glUniform1f(glGetUniformLocation(program, name), v);
}

void setVec2(GLuint program, const char* name, float x, float y)
{
    glUniform2f(glGetUniformLocation(program, name), x, y);
}

void setVec4(GLuint program, const char* name, const std::array<float, 4>& v)
{
    glUniform4fv(glGetUniformLocation(program, name), 1, v.data());
}

void setInt(GLuint program, const char* name, int v)
{
    glUniform1i(glGetUniformLocation(program, name), v);
}

void bindTexture(GLuint program, const char* sampler, int unit, GLuint texture)
{
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(GL_TEXTURE0);
    // A sampler uniform takes the plain unit number, such as 3, not GL_TEXTURE3.
    setInt(program, sampler, unit);
}

std::vector<float> drawAndRead(const ScreenQuad& quad, const Target& target)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, target.w, target.h);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    quad.draw();
    std::vector<float> out(static_cast<size_t>(target.w * target.h * 4));
    glReadPixels(0, 0, target.w, target.h, GL_RGBA, GL_FLOAT, out.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
}

}  // namespace glsltest
