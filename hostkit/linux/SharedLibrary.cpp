/*
 * Loads a library through dlopen, closes it on destruction if a handle is held, and looks up
 * functions with dlsym.
 */
#include "hostkit/SharedLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace hostkit {

SharedLibrary::SharedLibrary(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror clears its message once read, so it is called a single time.
        const char* reason = dlerror();
        throw std::runtime_error(reason ? reason : "unknown reason");
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr)
        dlclose(handle_);
}

SharedLibrary::Symbol SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<Symbol>(dlsym(handle_, name));
}

}  // namespace hostkit
