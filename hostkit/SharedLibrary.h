#pragma once
// A shared library loaded into the process: the one part of loading a plug-in
// that differs between the systems (dlopen on Linux, LoadLibrary on Windows).

#include <string>
#include <utility>

namespace hostkit {

class SharedLibrary {
public:
    // Functions of a library are found as this type and cast by the caller
    // to their real signature.
    using Symbol = void (*)();

    SharedLibrary() = default;
    // Loads the library with every symbol bound at once and none of them
    // offered to other libraries (Linux: RTLD_NOW | RTLD_LOCAL). The path is
    // UTF-8 text. Throws std::runtime_error with the system's one-line reason.
    explicit SharedLibrary(const std::string& path);
    // Unloads the library.
    ~SharedLibrary();

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    SharedLibrary(SharedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    SharedLibrary& operator=(SharedLibrary&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }

    bool loaded() const { return handle_ != nullptr; }
    // The exported function of that name, or null.
    Symbol symbol(const char* name) const;

private:
    void* handle_ = nullptr;  // dlopen handle or HMODULE
};

}  // namespace hostkit
