#include "hostkit/GLContext.h"

#include "hostkit/GLApi.h"

#include <windows.h>
#include <GL/wglext.h>

#include <stdexcept>
#include <string>

namespace hostkit {
namespace {

constexpr wchar_t kWindowClass[] = L"hostkit GLContext";

std::string failure(const char* what) {
    return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

void registerWindowClass() {
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        // Each window keeps its own device context, which the GL context is
        // bound to for its whole life.
        windowClass.style = CS_OWNDC;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered)
        throw std::runtime_error("cannot create a GL context: " + failure("RegisterClassW"));
}

// GLEW's entry points are process-wide; they are loaded once, in the first
// context made, and serve every later context of the same driver.
void startGlew() {
    static const GLenum result = [] {
        glewExperimental = GL_TRUE;
        return glewInit();
    }();
    if (result != GLEW_OK)
        throw std::runtime_error(std::string("cannot load the GL entry points: glewInit answered ") +
                                 reinterpret_cast<const char*>(glewGetErrorString(result)));
}

// Puts back whatever context was current when the scope began.
class RestoreCurrent {
public:
    RestoreCurrent() : deviceContext_(wglGetCurrentDC()), context_(wglGetCurrentContext()) {}
    ~RestoreCurrent() { wglMakeCurrent(deviceContext_, context_); }
    RestoreCurrent(const RestoreCurrent&) = delete;
    RestoreCurrent& operator=(const RestoreCurrent&) = delete;

private:
    HDC deviceContext_;
    HGLRC context_;
};

// Asks the device context's window for a 4.1 core context. The function that
// can ask for a version and profile is an extension, found only while some
// context is current: a plain legacy context is made for that moment.
HGLRC createCoreContext(HDC deviceContext) {
    HGLRC legacy = wglCreateContext(deviceContext);
    if (legacy == nullptr)
        throw std::runtime_error("cannot create a GL context: " + failure("wglCreateContext"));
    if (!wglMakeCurrent(deviceContext, legacy)) {
        const std::string reason = failure("wglMakeCurrent");
        wglDeleteContext(legacy);
        throw std::runtime_error("cannot create a GL context: " + reason);
    }
    const auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglCreateContextAttribsARB")));
    const int attributes[] = {
        WGL_CONTEXT_MAJOR_VERSION_ARB, 4,
        WGL_CONTEXT_MINOR_VERSION_ARB, 1,
        WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
        0,
    };
    HGLRC context = createContextAttribs ? createContextAttribs(deviceContext, nullptr, attributes) : nullptr;
    const std::string reason = failure("wglCreateContextAttribsARB(OpenGL 4.1 core)");
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (createContextAttribs == nullptr)
        throw std::runtime_error("cannot create a GL context: wglCreateContextAttribsARB is missing");
    if (context == nullptr)
        throw std::runtime_error("cannot create a GL context: " + reason);
    return context;
}

}  // namespace

GLContext::GLContext() {
    registerWindowClass();
    HWND window = CreateWindowExW(0, kWindowClass, L"hostkit", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                  0, 0, 16, 16, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        throw std::runtime_error("cannot create a GL context: " + failure("CreateWindowExW"));
    window_ = window;
    deviceContext_ = GetDC(window);
    try {
        HDC deviceContext = static_cast<HDC>(deviceContext_);
        if (deviceContext == nullptr)
            throw std::runtime_error("cannot create a GL context: " + failure("GetDC"));

        // The window is never shown or drawn to; the pixel format only has to
        // allow GL. Rendering goes to framebuffer objects.
        PIXELFORMATDESCRIPTOR format{};
        format.nSize = sizeof format;
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 32;
        format.cAlphaBits = 8;
        format.cDepthBits = 24;
        format.cStencilBits = 8;
        format.iLayerType = PFD_MAIN_PLANE;
        const int formatIndex = ChoosePixelFormat(deviceContext, &format);
        if (formatIndex == 0)
            throw std::runtime_error("cannot create a GL context: " + failure("ChoosePixelFormat"));
        if (!SetPixelFormat(deviceContext, formatIndex, &format))
            throw std::runtime_error("cannot create a GL context: " + failure("SetPixelFormat"));

        RestoreCurrent restore;
        HGLRC context = createCoreContext(deviceContext);
        context_ = context;
        if (!wglMakeCurrent(deviceContext, context))
            throw std::runtime_error("cannot create a GL context: " + failure("wglMakeCurrent"));
        startGlew();
    } catch (...) {
        if (context_ != nullptr)
            wglDeleteContext(static_cast<HGLRC>(context_));
        ReleaseDC(window, static_cast<HDC>(deviceContext_));
        DestroyWindow(window);
        throw;
    }
}

GLContext::~GLContext() {
    if (isCurrent())
        releaseCurrent();
    wglDeleteContext(static_cast<HGLRC>(context_));
    ReleaseDC(static_cast<HWND>(window_), static_cast<HDC>(deviceContext_));
    DestroyWindow(static_cast<HWND>(window_));
}

void GLContext::makeCurrent() {
    if (!wglMakeCurrent(static_cast<HDC>(deviceContext_), static_cast<HGLRC>(context_)))
        throw std::runtime_error("cannot make the GL context current: " + failure("wglMakeCurrent"));
}

void GLContext::releaseCurrent() {
    wglMakeCurrent(nullptr, nullptr);
}

bool GLContext::isCurrent() const {
    return context_ != nullptr && wglGetCurrentContext() == static_cast<HGLRC>(context_);
}

}  // namespace hostkit
