#include "tools/tevhost/OutputFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace tevhost {

std::string extensionOf(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::string temporarySibling(const std::string& finalPath) {
    fs::path path(finalPath);
    // A trailing slash names a directory; its name is then the last element.
    if (!path.has_filename())
        path = path.parent_path();
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    const std::string name = "." + stem + ".partial-" + std::to_string(getpid()) + extension;
    return (path.parent_path() / name).string();
}

void prepareOutputLocation(const std::string& path) {
    fs::path target(path);
    if (!target.has_filename())
        target = target.parent_path();
    fs::path parent = target.parent_path();
    if (parent.empty())
        parent = ".";
    std::error_code error;
    fs::create_directories(parent, error);
    if (error)
        throw std::runtime_error("cannot write " + path + ": " + error.message());
    if (fs::is_directory(target) && extensionOf(path) != "")
        throw std::runtime_error("cannot write " + path + ": it is a directory");
    if (access(parent.c_str(), W_OK) != 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

void commitFile(const std::string& temporary, const std::string& finalPath) {
    if (std::rename(temporary.c_str(), finalPath.c_str()) != 0)
        throw std::runtime_error("cannot write " + finalPath + ": " + std::strerror(errno));
}

void removeQuietly(const std::string& path) {
    std::error_code error;
    fs::remove_all(path, error);
}

}  // namespace tevhost
