/*
 * Creates an OpenGL 4.1 core context through EGL without a window or surface. Each GLContext holds
 * one share of a process-wide display: the constructor takes it through acquireDisplay, where the
 * first user initialises EGL, and the destructor returns it through releaseDisplay, where the last
 * one terminates it. A mutex guards the count and the handle. Construction does not make the
 * context current; makeCurrent does that for the calling thread and has to precede GL calls.
 */
#include "hostkit/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace hostkit {
namespace {

// One display for the whole process: EGL hands out the same display for the
// same platform anyway, and a shared reference count keeps one context's
// destruction from terminating the display under another.
struct SharedDisplay {
    std::mutex mutex;
    EGLDisplay display = EGL_NO_DISPLAY;
    int users = 0;
};

SharedDisplay& sharedDisplay() {
    static SharedDisplay instance;
    return instance;
}

// eglGetError also resets the thread's error, so this has to run right after the failed call,
// before any other EGL call.
std::string eglErrorText(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " failed (EGL error " + code + ")";
}

EGLDisplay acquireDisplay() {
    SharedDisplay& shared = sharedDisplay();
    std::lock_guard lock(shared.mutex);
    // The count rises only after every step has succeeded, so a throw in here leaves it at 0 and
    // the next caller starts afresh.
    if (shared.users == 0) {
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (clientExtensions == nullptr || std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless") == nullptr)
            throw std::runtime_error("cannot create a GL context: EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr)
            throw std::runtime_error("cannot create a GL context: eglGetPlatformDisplayEXT is missing");
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY)
            throw std::runtime_error("cannot create a GL context: " + eglErrorText("eglGetPlatformDisplayEXT"));
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display, &major, &minor))
            throw std::runtime_error("cannot create a GL context: " + eglErrorText("eglInitialize"));
        shared.display = display;
    }
    ++shared.users;
    return shared.display;
}

void releaseDisplay() {
    SharedDisplay& shared = sharedDisplay();
    std::lock_guard lock(shared.mutex);
    if (--shared.users == 0) {
        eglTerminate(shared.display);
        shared.display = EGL_NO_DISPLAY;
    }
}

EGLDisplay currentDisplay() {
    SharedDisplay& shared = sharedDisplay();
    std::lock_guard lock(shared.mutex);
    return shared.display;
}

}  // namespace

GLContext::GLContext() {
    // Stands outside the try block: if this throws, no share was taken and none may be given back.
    EGLDisplay display = acquireDisplay();
    try {
        // The bound API is per-thread state that starts as OpenGL ES, and eglCreateContext follows
        // it, so desktop OpenGL has to be chosen first.
        if (!eglBindAPI(EGL_OPENGL_API))
            throw std::runtime_error("cannot create a GL context: " + eglErrorText("eglBindAPI(EGL_OPENGL_API)"));

        // No surface is ever made, so the surface type does not matter; only
        // desktop OpenGL and 8-bit RGBA are asked for.
        const EGLint configAttributes[] = {
            EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
            EGL_SURFACE_TYPE, EGL_DONT_CARE,
            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
            EGL_NONE,
        };
        EGLConfig config = nullptr;
        EGLint configCount = 0;
        if (!eglChooseConfig(display, configAttributes, &config, 1, &configCount) || configCount < 1)
            throw std::runtime_error("cannot create a GL context: no EGL config supports desktop OpenGL");

        const EGLint contextAttributes[] = {
            EGL_CONTEXT_MAJOR_VERSION, 4,
            EGL_CONTEXT_MINOR_VERSION, 1,
            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
            EGL_NONE,
        };
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
        if (context == EGL_NO_CONTEXT)
            throw std::runtime_error("cannot create a GL context: " +
                                     eglErrorText("eglCreateContext(OpenGL 4.1 core)"));
        context_ = context;
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the display share
        // is returned here.
        releaseDisplay();
        throw;
    }
}

GLContext::~GLContext() {
    EGLDisplay display = currentDisplay();
    // EGL puts off destroying a context that is still current, so it is let go first. The display
    // share goes last, because eglDestroyContext needs a display that is still initialised.
    if (isCurrent())
        releaseCurrent();
    eglDestroyContext(display, static_cast<EGLContext>(context_));
    releaseDisplay();
}

void GLContext::makeCurrent() {
    if (!eglMakeCurrent(currentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_)))
        throw std::runtime_error("cannot make the GL context current: " + eglErrorText("eglMakeCurrent"));
}

// Asks EGL for the calling thread's display and does not look at context_, so whichever context is
// current there is released, not just this one.
void GLContext::releaseCurrent() {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Without the null test, an empty context_ would equal EGL_NO_CONTEXT and match a thread that has
// nothing current. The answer holds for the calling thread only.
bool GLContext::isCurrent() const {
    return context_ != nullptr && eglGetCurrentContext() == static_cast<EGLContext>(context_);
}

}  // namespace hostkit
