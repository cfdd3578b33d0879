#ifndef _WIN32
#include "platform/Platform.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <GL/glx.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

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

// [SECTION] Files

namespace {

void dropTrailingSeparators(std::string& path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

// The value of XDG_DOCUMENTS_DIR in the user-dirs file, expanded; empty when
// the file or the entry is missing or malformed. The file is shell syntax
// restricted to "$HOME/relative" and "/absolute" values in double quotes; as
// in the shell, a later assignment wins.
std::string documentsFromUserDirs(const std::string& home)
{
    std::ifstream file(home + "/.config/user-dirs.dirs");
    if (!file)
        return {};
    static constexpr char kKey[] = "XDG_DOCUMENTS_DIR=";
    std::string found;
    std::string line;
    while (std::getline(file, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, sizeof(kKey) - 1, kKey) != 0)
            continue;
        std::string raw = line.substr(start + sizeof(kKey) - 1);
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r'))
            raw.pop_back();
        if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
            raw = raw.substr(1, raw.size() - 2);
        std::string value;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size())
                ++i;
            value += raw[i];
        }
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            found = home + value.substr(5);
        else if (!value.empty() && value.front() == '/')
            found = value;
    }
    dropTrailingSeparators(found);
    return found;
}

std::string findDocumentsFolder()
{
    const char* homeVariable = std::getenv("HOME");
    if (!homeVariable || !*homeVariable)
        return {};
    std::string home = homeVariable;
    dropTrailingSeparators(home);
    std::string documents = documentsFromUserDirs(home);
    if (documents.empty())
        documents = home + "/Documents";
    return documents;
}

}  // namespace

std::string documentsFolder()
{
    static const std::string folder = findDocumentsFolder();
    return folder;
}

bool fileExists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool appendToFile(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

bool localTimeNow(std::tm& out)
{
    const std::time_t now = std::time(nullptr);
    return localtime_r(&now, &out) != nullptr;
}

}  // namespace platform
#endif
