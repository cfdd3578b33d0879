#ifdef _WIN32
#include "platform/Platform.h"

#include <windows.h>
#include <GL/glew.h>

namespace platform {

GLContextHandle currentGLContext()
{
    return wglGetCurrentContext();
}

void debuggerOutput(const char* text)
{
    OutputDebugStringA(text);
}

bool startGLLoader()
{
    glewExperimental = GL_TRUE;
    return glewInit() == GLEW_OK;
}

}  // namespace platform
#endif
