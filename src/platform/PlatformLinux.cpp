#ifndef _WIN32
#include "platform/Platform.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <GL/glx.h>

namespace platform {

GLContextHandle currentGLContext()
{
    // A host may drive us through EGL (headless, Wayland) or GLX (X11); the
    // EGL answer wins when an EGL context is current on this thread.
    EGLContext egl = eglGetCurrentContext();
    if (egl != EGL_NO_CONTEXT)
        return egl;
    return glXGetCurrentContext();
}

void debuggerOutput(const char*)
{
}

bool startGLLoader()
{
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    // glewInit loads every GL entry point first and only then looks for a GLX
    // display for its GLX extension table; under an EGL context that last
    // step fails although the GL functions are all in place.
    return result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY;
}

}  // namespace platform
#endif
