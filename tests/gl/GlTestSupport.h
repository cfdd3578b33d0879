#pragma once
// Small helpers for tests that drive the plug-in's GL code directly: a current
// headless context with the GL loader started, integer state queries and
// float readback of an RGBA32F framebuffer.

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "hostkit/GLContext.h"
#include "platform/Platform.h"

namespace gltest {

// The plug-in starts the loader once per process on its first instantiation;
// tests that use GL before that start it themselves.
inline void startLoaderOnce()
{
    static const bool ready = platform::startGLLoader();
    if (!ready) {
        ADD_FAILURE() << "GL loader did not start";
        std::abort();
    }
}

// A headless GL 4.1 core context, current on this thread while it lives.
struct CurrentContext {
    hostkit::GLContext context;
    CurrentContext()
    {
        context.makeCurrent();
        startLoaderOnce();
    }
};

inline GLint getInteger(GLenum name)
{
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

inline GLuint getName(GLenum name)
{
    return static_cast<GLuint>(getInteger(name));
}

struct Rgba {
    float r, g, b, a;
};

// Reads a rectangle of float RGBA pixels (rows bottom-up) from colour
// attachment 0 of `framebuffer`. The read binding is restored afterwards.
inline std::vector<Rgba> readPixels(GLuint framebuffer, int x, int y, int width, int height)
{
    const GLuint previousRead = getName(GL_READ_FRAMEBUFFER_BINDING);
    std::vector<Rgba> pixels(static_cast<size_t>(width) * height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, previousRead);
    return pixels;
}

// Drops any error left behind by earlier calls, so a later glGetError
// reports only what the code under test raised.
inline void clearGLErrors()
{
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Texts for a minimal program on the screen quad's vertex layout: the
// fragment colour is the interpolated texture coordinate, times "tint".
inline constexpr const char kQuadVertexText[] =
    "#version 410 core\n"
    "layout( location = 0 ) in vec4 vPosition;\n"
    "layout( location = 1 ) in vec2 vUV;\n"
    "out vec2 uv;\n"
    "void main() { gl_Position = vPosition; uv = vUV; }\n";

inline constexpr const char kUVFragmentText[] =
    "#version 410 core\n"
    "in vec2 uv;\n"
    "uniform vec4 tint;\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(uv, 0.0, 1.0) * tint; }\n";

}  // namespace gltest
