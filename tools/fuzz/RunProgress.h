#pragma once
// What a fuzzing worker shares with the process that watches it: a small
// record in a file both map, updated before every call. When the worker dies
// (a crash, a sanitizer report, a hang the watcher ends) the record still
// names the session and the call it was running.

#include <cstdint>
#include <string>

namespace fuzz {

struct RunProgress {
    static constexpr uint64_t kMagic = 0x74657666757a7a31ULL;  // "tevfuzz1"
    enum State : uint32_t { Running = 0, Finding = 1, Done = 2 };

    uint64_t magic = kMagic;
    uint64_t sessionSeed = 0;
    uint64_t sessionCall = 0;  // index of the call being run in the session (or replay)
    uint64_t calls = 0;        // calls run so far, skipped ones included
    uint64_t skipped = 0;
    uint64_t frames = 0;
    uint64_t sessions = 0;
    uint32_t state = Running;
    char kind[32] = {};
    char text[4000] = {};
};

// A RunProgress record in a file of its own, mapped shared.
class SharedProgress {
public:
    // Creates (truncates) the file when `create`, else opens an existing one.
    // Throws std::runtime_error.
    SharedProgress(const std::string& path, bool create);
    ~SharedProgress();
    SharedProgress(const SharedProgress&) = delete;
    SharedProgress& operator=(const SharedProgress&) = delete;

    RunProgress& operator*() { return *record; }
    RunProgress* operator->() { return record; }

private:
    RunProgress* record = nullptr;
};

}  // namespace fuzz
