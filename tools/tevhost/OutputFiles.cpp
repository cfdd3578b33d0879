/*
 * Works out temporary names, cleans up old ones and guards the paths a render writes to; the file
 * system is the only state these functions share. A caller prepares the location, writes to the
 * name from temporarySibling() and then hands both names to commitFile(), which puts the finished
 * file in place with one rename. removeStaleTemporaries() recognises leftovers by the same name
 * pattern, process ID included, so the two must change together. Checks that fail throw
 * std::runtime_error, while clean-up ignores errors.
 */
#include "tools/tevhost/OutputFiles.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace tevhost {
namespace {

// The final path as a file name: a trailing slash names a folder.
fs::path asFile(const std::string& finalPath) {
    fs::path path(finalPath);
    // "out/" has an empty file name, so its parent "out" is taken; otherwise stem and extension
    // would both be empty.
    if (!path.has_filename())
        path = path.parent_path();
    return path;
}

// True when pid is a running tevhost (another render may own the file).
bool tevhostIsRunning(long pid) {
    // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH means it is
    // gone: a refusal for lack of permission still proves that something runs under that ID.
    if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
        return false;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // Process IDs are reused, so the name decides whether it is a tevhost. If the name cannot be
    // read, the process counts as running, which keeps its file rather than deleting work in
    // progress.
    return !comm || name == "tevhost";
}

// Puts a backslash before each special character, so "take.1" becomes "take\.1" and cannot match a
// file called "takeX1" when the name is built into a pattern.
std::string regexEscaped(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace

std::string extensionOf(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // tolower() is undefined for negative values other than EOF, hence the unsigned char
    // parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::string temporarySibling(const std::string& finalPath, const std::string& tag) {
    const fs::path path = asFile(finalPath);
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    const std::string name =
        "." + stem + ".partial-" + std::to_string(getpid()) + (tag.empty() ? "" : "." + tag) + extension;
    return (path.parent_path() / name).string();
}

int removeStaleTemporaries(const std::string& finalPath) {
    const fs::path path = asFile(finalPath);
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // Group 1 is the process ID and group 2 an optional tag. Only letters and digits are matched
    // in a tag, so a tag with other characters would leave files that this never finds.
    const std::regex ours("\\." + regexEscaped(path.stem().string()) + "\\.partial-([0-9]+)(\\.[A-Za-z0-9]+)?" +
                          regexEscaped(path.extension().string()));
    std::error_code error;
    int removed = 0;
    // Errors go into the error code, so a folder that does not exist yet ends the loop at once and
    // the answer is 0.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::smatch match;
        const std::string name = entry->path().filename().string();
        if (!std::regex_match(name, match, ours))
            continue;
        const long pid = std::atol(match[1].str().c_str());
        // Files with this process's own ID may belong to the current run and are left alone.
        if (pid == static_cast<long>(getpid()) || tevhostIsRunning(pid))
            continue;
        removeQuietly(entry->path().string());
        ++removed;
    }
    return removed;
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
    // An existing folder is refused only when the path has an extension: "clip.mov" cannot be
    // replaced by a file if it is a folder, but a folder "frames" is accepted as a target.
    if (fs::is_directory(target) && extensionOf(path) != "")
        throw std::runtime_error("cannot write " + path + ": it is a directory");
    if (access(parent.c_str(), W_OK) != 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

void commitFile(const std::string& temporary, const std::string& finalPath) {
    // rename() replaces an existing file in one step but fails across file systems, so the
    // temporary has to lie beside its target.
    if (std::rename(temporary.c_str(), finalPath.c_str()) != 0)
        throw std::runtime_error("cannot write " + finalPath + ": " + std::strerror(errno));
}

void removeQuietly(const std::string& path) {
    std::error_code error;
    fs::remove_all(path, error);
}

bool sameFile(const std::string& first, const std::string& second) {
    struct stat a {}, b {};
    // Inode numbers are unique only within one file system, so the device is compared too. If
    // either path does not exist the answer is false.
    return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

void refuseToOverwrite(const std::string& path, bool overwrite) {
    std::error_code error;
    // Existing directories pass this check; it protects only what is not a directory.
    if (!overwrite && fs::exists(path, error) && !fs::is_directory(path, error))
        throw std::runtime_error(path + " exists; add -y to overwrite it");
}

void refuseToWriteOverInput(const std::string& output, const std::vector<std::string>& inputFiles) {
    // An output that does not exist yet cannot match, since sameFile() needs both files to be
    // there.
    for (const std::string& input : inputFiles)
        if (sameFile(output, input))
            throw std::runtime_error("cannot write " + output + ": it is the input " + input +
                                     " (tevhost never writes over its input)");
}

}  // namespace tevhost
