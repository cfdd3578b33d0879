#pragma once
// The GL declarations of the host side. On Linux the system's headers declare
// every entry point and libOpenGL exports them. On Windows opengl32.dll
// exports only GL 1.1; GLEW, started by GLContext in the first context made,
// loads the rest.

#ifdef _WIN32
#include <GL/glew.h>
#else
#include <GL/gl.h>
#include <GL/glext.h>
#endif
