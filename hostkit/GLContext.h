#pragma once
// A headless OpenGL 4.1 core-profile context for tests, tools and benchmarks.
// Rendering goes to framebuffer objects only; the default framebuffer is
// never used.
//
// Linux (linux/GLContext.cpp): the context comes from EGL's surfaceless
// platform, so it needs no window, no X server and no GPU: on a machine
// without one Mesa's llvmpipe renders. All contexts of a process share one EGL
// display, which is initialised by the first context and terminated when the
// last one is destroyed.
//
// Windows (windows/GLContext.cpp): WGL needs a window's device context, so
// each context owns a hidden window of its own, asked for 4.1 core through
// wglCreateContextAttribsARB. The first context made starts GLEW for the
// host side's GL calls (see GLApi.h).

namespace hostkit {

class GLContext {
public:
    // Creates the context without making it current. Throws std::runtime_error
    // with a one-line message when EGL or WGL, the platform or the GL version
    // is missing.
    GLContext();
    // Destroys the context. If it is current on this thread, nothing is
    // current afterwards.
    ~GLContext();

    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Makes this context current on the calling thread (on Linux without a
    // surface). Throws std::runtime_error when EGL or WGL refuses.
    void makeCurrent();
    // Leaves no context current on the calling thread.
    static void releaseCurrent();

    // The EGLContext or HGLRC, for identity comparisons only.
    const void* handle() const { return context_; }

    // True when this context is the one current on the calling thread.
    bool isCurrent() const;

private:
    void* context_ = nullptr;  // EGLContext or HGLRC
#ifdef _WIN32
    void* window_ = nullptr;         // HWND: the hidden window
    void* deviceContext_ = nullptr;  // HDC of that window
#endif
};

}  // namespace hostkit
