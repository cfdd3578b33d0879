#ifdef _WIN32
#include "platform/Platform.h"

#include <windows.h>
#include <shlobj.h>
#include <GL/glew.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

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

// [SECTION] Files

namespace {

// UTF-8 first; text that is not valid UTF-8 (environment values arrive in
// the ANSI code page) is converted from the ANSI code page instead.
std::wstring utf8ToWide(const std::string& text)
{
    if (text.empty())
        return {};
    const int inputLength = static_cast<int>(text.size());
    for (const auto& [codePage, flags] : {std::pair<UINT, DWORD>{CP_UTF8, MB_ERR_INVALID_CHARS}, {CP_ACP, 0}}) {
        const int length = MultiByteToWideChar(codePage, flags, text.data(), inputLength, nullptr, 0);
        if (length <= 0)
            continue;
        std::wstring wide(static_cast<size_t>(length), L'\0');
        if (MultiByteToWideChar(codePage, flags, text.data(), inputLength, wide.data(), length) == length)
            return wide;
    }
    return {};
}

std::string wideToUtf8(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr) != length)
        return {};
    utf8.resize(static_cast<size_t>(length - 1));  // the terminator
    return utf8;
}

// shell32 is looked up at run time so that loading the plug-in never pulls
// in the shell.
std::string findDocumentsFolder()
{
    using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (!shell)
        return {};
    // GetProcAddress answers a generic function pointer; going through
    // void (*)() tells the compiler the signature change is intended.
    const auto getFolderPath =
        reinterpret_cast<GetFolderPath>(reinterpret_cast<void (*)()>(GetProcAddress(shell, "SHGetFolderPathW")));
    if (!getFolderPath)
        return {};
    wchar_t path[MAX_PATH] = {};
    if (FAILED(getFolderPath(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return wideToUtf8(path);
}

}  // namespace

std::string documentsFolder()
{
    static const std::string folder = findDocumentsFolder();
    return folder;
}

bool fileExists(const std::string& path)
{
    struct _stat64 status {};
    return _wstat64(utf8ToWide(path).c_str(), &status) == 0;
}

bool appendToFile(const std::string& path, const std::string& text)
{
    std::FILE* file = _wfopen(utf8ToWide(path).c_str(), L"ab");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

bool localTimeNow(std::tm& out)
{
    __time64_t now = 0;
    _time64(&now);
    const std::tm* local = _localtime64(&now);
    if (!local)
        return false;
    out = *local;
    return true;
}

}  // namespace platform
#endif
