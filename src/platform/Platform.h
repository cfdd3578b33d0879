#pragma once
// The few things only the operating system can answer. Everything above this
// layer is platform-neutral; Windows and Linux each implement this header.

#include <ctime>
#include <string>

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

// [SECTION] Files
// Paths are UTF-8 text everywhere above this layer; the Windows side converts
// them for the wide-character file functions.

#ifdef _WIN32
inline constexpr char pathSeparator = '\\';
#else
inline constexpr char pathSeparator = '/';
#endif

// The user's documents folder, without a trailing separator; empty when the
// system names none. Looked up once per process.
std::string documentsFolder();

// Whether something (file or folder) exists at the path.
bool fileExists(const std::string& path);

// Appends the bytes of `text` to the file, creating the file but never a
// folder. False when the file cannot be opened or written.
bool appendToFile(const std::string& path, const std::string& text);

// The wall clock now, broken down in the local time zone.
bool localTimeNow(std::tm& out);

}  // namespace platform
