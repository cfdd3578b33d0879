/*
 * Reduces a failing call list by replaying ever smaller candidates and keeping a candidate only
 * when it fails the same way as the original. minimizeCalls first tries a few large cuts, guided
 * by the slot of the last call and by call codes, then removes chunks of shrinking size until the
 * deadline or the finest split. Each try goes through replayCalls, which writes the candidate to
 * the one scratch file and starts a worker on it, so tries must not overlap.
 */
#include "tools/fuzz/Minimizer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace fuzz {

WorkerResult replayCalls(const std::vector<Call>& calls, const MinimizeOptions& options, bool quiet)
{
    saveCalls(options.scratchPath, calls, "a try of the minimizer");
    std::vector<std::string> arguments = options.workerArguments;
    arguments.insert(arguments.end(), {"--replay", options.scratchPath});
    return runWorker(arguments, quiet, options.hangSeconds);
}

MinimizeResult minimizeCalls(std::vector<Call> calls, const WorkerResult& failure, const MinimizeOptions& options)
{
    MinimizeResult result;
    const bool terminal = isatty(STDERR_FILENO) != 0;  // a live count only where it can be redrawn
    // A candidate that fails differently counts as not failing, so the search cannot drift to
    // another failure.
    const auto fails = [&](const std::vector<Call>& candidate) {
        ++result.replays;
        const bool same = replayCalls(candidate, options, true).sameFailure(failure);
        if (terminal)
            std::fprintf(stderr, "\rtevfuzz: minimizing: %zu calls, %d replays   ", calls.size(), result.replays);
        return same;
    };
    const auto timeLeft = [&] { return std::chrono::steady_clock::now() < options.deadline; };

    // Calls of other instances are the usual bulk, and calls before the
    // failing instance was made rarely matter: try without them first.
    if (!calls.empty() && calls.back().slot >= 0) {
        // The last call is taken as the one that failed, and its slot names the instance to keep.
        // The harsher cut comes first: only calls of that slot. If that loses the failure, calls
        // without a slot and those with codes from kReloadLibrary up are kept too. The size tests
        // save a replay when nothing would be dropped.
        const int32_t slot = calls.back().slot;
        const auto own = [&](const Call& c) { return c.slot == slot || c.slot < 0 || c.code >= kReloadLibrary; };
        const auto birth = std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.slot == slot; });
        std::vector<Call> fromBirth;
        std::copy_if(birth, calls.end(), std::back_inserter(fromBirth), [&](const Call& c) { return c.slot == slot; });
        std::vector<Call> allOwn;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(allOwn), own);
        if (fromBirth.size() < calls.size() && fails(fromBirth))
            calls = std::move(fromBirth);
        else if (allOwn.size() < calls.size() && fails(allOwn))
            calls = std::move(allOwn);
    }

    // Questions change nothing a later call depends on, as a rule: try
    // without all of them at once.
    static const std::set<uint32_t> kChanging = {2, 8, 17, 18, 19, 20, 21, 22, 23, 34, 37, 38, 39, 40, 46, 49};
    std::vector<Call> changing;
    std::copy_if(calls.begin(), calls.end() - 1, std::back_inserter(changing),
                 [](const Call& c) { return kChanging.count(c.code) || c.code >= kReloadLibrary; });
    // The last call goes back in whatever its code is, and the replay is skipped when only it
    // would be left to add and nothing was dropped.
    if (!calls.empty() && changing.size() + 1 < calls.size()) {
        changing.push_back(calls.back());
        if (fails(changing))
            calls = std::move(changing);
    }

    size_t parts = 2;
    while (calls.size() >= 2 && timeLeft()) {
        // Rounded up so that the parts cover the whole list: 10 calls in 4 parts give chunks of 3,
        // 3, 3 and 1.
        const size_t chunk = (calls.size() + parts - 1) / parts;
        bool reduced = false;
        for (size_t start = 0; start < calls.size() && timeLeft(); start += chunk) {
            std::vector<Call> candidate;
            candidate.reserve(calls.size());
            candidate.insert(candidate.end(), calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(start));
            candidate.insert(candidate.end(),
                             calls.begin() + static_cast<std::ptrdiff_t>(std::min(calls.size(), start + chunk)),
                             calls.end());
            if (fails(candidate)) {
                calls = std::move(candidate);
                // One part is gone, so one fewer keeps the chunk size about the same: 12 calls in
                // 4 parts of 3 become 9 calls in 3 parts of 3. The scan then restarts on the
                // shorter list.
                parts = std::max<size_t>(parts - 1, 2);
                reduced = true;
                break;
            }
        }
        if (!reduced) {
            if (parts >= calls.size()) {
                result.complete = true;
                break;
            }
            // Finer chunks, capped at one call each: 10 calls go through 2, 4, 8 and 10 parts,
            // with chunks of 5, 3, 2 and 1.
            parts = std::min(calls.size(), parts * 2);
        }
    }
    if (calls.size() < 2)
        result.complete = true;
    if (terminal)
        std::fprintf(stderr, "\n");
    result.calls = std::move(calls);
    return result;
}

}  // namespace fuzz
