/*
 * Finds candidate libraries in two steps: searchFolders turns the path variable into an ordered
 * folder list, and candidateLibraries walks that list and collects matching files. Identity is
 * decided by canonical path, so links and different spellings of one place count as the same,
 * while the returned paths keep the spelling they were found under.
 */
#include "integrations/gstreamer/LibrarySearch.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

namespace gstffgl {
namespace fs = std::filesystem;
namespace {

std::string canonicalOrSelf(const fs::path& path) {
    std::error_code error;
    // The error_code overload reports a missing path instead of throwing; such a path is then
    // compared by its normalised text.
    const fs::path canonical = fs::canonical(path, error);
    return error ? path.lexically_normal().string() : canonical.string();
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the unsigned subtraction would wrap around for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<std::string> searchFolders(const char* pathVariable, const std::string& ownFolder) {
    std::vector<std::string> folders;
    if (pathVariable != nullptr) {
        std::istringstream entries(pathVariable);
        std::string entry;
        while (std::getline(entries, entry, ':'))
            if (!entry.empty())
                folders.push_back(entry);
    }
    if (!ownFolder.empty())
        folders.push_back(ownFolder);
    return folders;
}

std::vector<std::string> candidateLibraries(const std::vector<std::string>& folders, const std::string& ownFolder,
                                            const std::string& ownLibrary) {
    std::set<std::string> seen;
    // Seeding the set lets the duplicate check below drop the own library too, whichever link
    // leads to it.
    if (!ownLibrary.empty())
        seen.insert(canonicalOrSelf(ownLibrary));
    // An empty value matches no folder that could be opened, so the "libgst" rule is then off.
    const std::string ownFolderCanonical = ownFolder.empty() ? std::string() : canonicalOrSelf(ownFolder);

    std::vector<std::string> libraries;
    for (const std::string& folder : folders) {
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error)
            continue;
        const bool isOwnFolder = canonicalOrSelf(folder) == ownFolderCanonical;
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : entries) {
            const std::string name = entry.path().filename().string();
            if (!endsWith(name, ".so") || (isOwnFolder && name.rfind("libgst", 0) == 0))
                continue;
            if (!entry.is_regular_file(error))  // follows symbolic links
                continue;
            files.push_back(entry.path());
        }
        // Directory iteration has no specified order; sorting makes the result repeatable,
        // including which of two links to one file is kept.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
            if (seen.insert(canonicalOrSelf(file)).second)
                libraries.push_back(file.string());
    }
    return libraries;
}

}  // namespace gstffgl
