#pragma once
// Helpers that make a failed run leave nothing that looks finished, and keep
// a render from destroying what the user did not ask it to: every output is
// written under a temporary name beside its final place and renamed only when
// it is complete; an existing output is replaced only when asked (-y); an
// input is never written over; the temporaries of a killed run are cleaned
// when the same output is rendered again.

#include <string>
#include <vector>

namespace tevhost {

// "dir/.name.partial-PID.ext" beside "dir/name.ext" ("dir/.name.partial-PID.TAG.ext"
// with a tag): hidden, visibly unfinished, on the same file system (so a
// rename is atomic), and with the same extension for tools that look at it.
std::string temporarySibling(const std::string& finalPath, const std::string& tag = {});

// Removes the temporaries that runs no longer alive left beside finalPath
// (their process is gone or is not tevhost). Answers how many it removed.
int removeStaleTemporaries(const std::string& finalPath);

// Creates the parent directories of path if needed and checks that a file can
// be created there. Throws std::runtime_error "cannot write PATH: reason".
void prepareOutputLocation(const std::string& path);

// Renames temporary to final, replacing an older file. Throws on failure.
void commitFile(const std::string& temporary, const std::string& finalPath);

// Removes a file or a whole directory tree; errors are ignored (clean-up).
void removeQuietly(const std::string& path);

// The lower-case extension without the dot ("" when there is none).
std::string extensionOf(const std::string& path);

// True when both paths name the same existing file (also through links).
bool sameFile(const std::string& first, const std::string& second);

// Throws std::runtime_error "PATH exists; add -y to overwrite it" when path
// exists and overwriting was not allowed.
void refuseToOverwrite(const std::string& path, bool overwrite);

// Throws std::runtime_error when output names one of the input files: no
// option makes tevhost write over its input.
void refuseToWriteOverInput(const std::string& output, const std::vector<std::string>& inputFiles);

}  // namespace tevhost
