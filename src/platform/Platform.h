#pragma once
// The few things only the operating system can answer. Everything above this
// layer is platform-neutral; Windows and Linux each implement this header.

namespace platform {

// Opaque identity of the GL context current on this thread (null when none).
// Stable for as long as that context lives; compared for identity only.
using GLContextHandle = const void*;
GLContextHandle currentGLContext();

// The debugger-output half of the log sink (OutputDebugStringA on Windows,
// nothing on Linux, where standard output is the only channel).
void debuggerOutput(const char* text);

// Starts the GL entry-point loader in the current context. Answers true when
// the GL functions are usable.
bool startGLLoader();

}  // namespace platform
