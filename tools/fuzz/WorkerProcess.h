#pragma once
// Runs tevfuzz itself as a worker process and watches it: the worker does all
// GL work, so a crash, a sanitizer abort or a hang ends the worker and never
// the process that reports it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/fuzz/RunProgress.h"

namespace fuzz {

struct WorkerResult {
    enum Type { Pass, Finding, Crash, Hang } type = Pass;
    std::string kind;  // the finding's kind; "crash" or "hang" otherwise
    std::string text;
    uint64_t sessionSeed = 0;
    uint64_t sessionCall = 0;
    RunProgress progress;

    // Whether `other` is the same failure (same type and kind).
    bool sameFailure(const WorkerResult& other) const { return type == other.type && kind == other.kind; }
};

// Starts `/proc/self/exe` with `arguments` plus "--worker --progress FILE"
// and waits for it. With `quiet` the worker's output goes to /dev/null. A
// worker whose current call runs for longer than `hangSeconds` is killed.
// `tick` runs about once a second with the live progress record.
WorkerResult runWorker(const std::vector<std::string>& arguments, bool quiet, double hangSeconds,
                       const std::function<void(const RunProgress&)>& tick = {});

}  // namespace fuzz
