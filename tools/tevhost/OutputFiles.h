#pragma once
// Helpers that make a failed run leave nothing that looks finished: every
// output is written under a temporary name beside its final place and renamed
// only when it is complete.

#include <string>

namespace tevhost {

// "dir/.name.partial-PID.ext" beside "dir/name.ext": hidden, visibly
// unfinished, on the same file system (so a rename is atomic), and with the
// same extension for tools that look at it.
std::string temporarySibling(const std::string& finalPath);

// Creates the parent directories of path if needed and checks that a file can
// be created there. Throws std::runtime_error "cannot write PATH: reason".
void prepareOutputLocation(const std::string& path);

// Renames temporary to final, replacing an older file. Throws on failure.
void commitFile(const std::string& temporary, const std::string& finalPath);

// Removes a file or a whole directory tree; errors are ignored (clean-up).
void removeQuietly(const std::string& path);

// The lower-case extension without the dot ("" when there is none).
std::string extensionOf(const std::string& path);

}  // namespace tevhost
