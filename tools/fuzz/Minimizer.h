#pragma once
// Shrinks a failing call sequence to a short one that still fails the same
// way, by delta debugging: drop chunks of calls, keep any smaller sequence
// that still fails, refine the chunks until no single call can go. Every try
// is a replay in a worker process of its own.

#include <chrono>
#include <string>
#include <vector>

#include "tools/fuzz/FuzzCall.h"
#include "tools/fuzz/WorkerProcess.h"

namespace fuzz {

struct MinimizeOptions {
    std::vector<std::string> workerArguments;  // how to reach the plug-in (--plugin PATH)
    std::string scratchPath;                   // the call file the tries are written to
    std::chrono::steady_clock::time_point deadline;
    double hangSeconds = 600.0;
};

struct MinimizeResult {
    std::vector<Call> calls;
    int replays = 0;
    bool complete = false;  // false when the deadline ended the search early
};

// `calls` must fail as `failure` does when replayed.
MinimizeResult minimizeCalls(std::vector<Call> calls, const WorkerResult& failure, const MinimizeOptions& options);

// Replays `calls` once in a worker (output shown unless `quiet`).
WorkerResult replayCalls(const std::vector<Call>& calls, const MinimizeOptions& options, bool quiet);

}  // namespace fuzz
