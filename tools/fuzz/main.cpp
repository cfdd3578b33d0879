// tevfuzz: drives an FFGL 2 plug-in with long seeded sequences of host calls
// and checks every answer, the GL state and the pixels (see README.md).
//
//   tevfuzz --seconds 120 --seed 1       fuzz for two minutes from seed 1
//   tevfuzz --replay findings/x.calls    run a saved call list once
//
// The process that reads the options only watches: a worker process (this
// program again, with --worker) makes every call, so a crash or a sanitizer
// abort is reported with its seed and call, and then shrunk to a short call
// list that replays it.

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hostkit/PluginLibrary.h"
#include "tools/fuzz/CallGenerator.h"
#include "tools/fuzz/FuzzHost.h"
#include "tools/fuzz/Minimizer.h"
#include "tools/fuzz/RunProgress.h"
#include "tools/fuzz/WorkerProcess.h"

namespace {

using namespace fuzz;
using Clock = std::chrono::steady_clock;

// Both roles parse into this one struct: the watcher reads the user's options, and the worker
// reads the argument list the watcher built for it.
struct Options {
    std::string plugin = TEV_PLUGIN_PATH;
    uint64_t seed = 0;
    // Tells an explicit --seed 0 from no seed at all; without it watch() takes a seed from the
    // clock.
    bool seedGiven = false;
    double seconds = 120.0;
    uint64_t calls = 0;  // 0: no limit
    // Upper limit for one session; parseOptions raises 0 to 1.
    uint64_t sessionCalls = 10000;
    std::string replay;
    std::string out = ".";
    double minimizeSeconds = 600.0;
    // Limit for a single call, not for the run; it is handed to runWorker and to the replays
    // during shrinking.
    double hangSeconds = 600.0;
    bool keepGoing = false;
    uint64_t generate = 0;  // print this many calls of the seed's session and stop
    bool worker = false;
    bool trace = false;
    std::string progress;
};

// Ends the process with status 2, the same status main() gives for an exception. --help comes
// through here as well, so it also prints to standard error and exits with 2.
[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "tevfuzz: %s\n"
                 "usage: tevfuzz [--plugin PATH] [--seed N] [--seconds S | --minutes M] [--calls N]\n"
                 "               [--session-calls N] [--out DIR] [--minimize-seconds S] [--keep-going]\n"
                 "       tevfuzz [--plugin PATH] [--trace] --replay FILE\n"
                 "       tevfuzz [--plugin PATH] --seed N --generate CALLS\n",
                 problem.c_str());
    std::exit(2);
}

uint64_t numberOption(const std::string& name, const char* text)
{
    char* end = nullptr;
    // strtoull reports overflow only through errno and never clears it, so an old value would
    // reject a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // strtoull accepts "-1" and wraps it to a huge value, hence the test for the sign. Empty text
    // leaves end at the terminator and would pass as 0, hence the test of the first character.
    if (errno != 0 || !end || *end != '\0' || *text == '-' || *text == '\0')
        usage(name + " takes a whole number, not \"" + text + "\"");
    return value;
}

double secondsOption(const std::string& name, const char* text, double unit)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Written as !(value > 0.0) so that NaN fails too; empty text parses as 0 and is refused the
    // same way. The 1e7 limit applies before the unit: --minutes 1e7 gives 6e8 seconds, which
    // still fits a 64-bit nanosecond clock.
    if (!end || *end != '\0' || !(value > 0.0) || value > 1e7)
        usage(name + " takes a positive number, not \"" + text + "\"");
    return value * unit;
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i on to the value, so the loop's own ++i then steps past it. It must run once per
        // option, because a second call would swallow the next argument.
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--plugin")
            o.plugin = value();
        else if (arg == "--seed") {
            o.seed = numberOption(arg, value());
            o.seedGiven = true;
        } else if (arg == "--seconds")
            o.seconds = secondsOption(arg, value(), 1.0);
        else if (arg == "--minutes")
            o.seconds = secondsOption(arg, value(), 60.0);
        else if (arg == "--calls")
            o.calls = numberOption(arg, value());
        else if (arg == "--session-calls")
            o.sessionCalls = std::max<uint64_t>(1, numberOption(arg, value()));
        else if (arg == "--replay")
            o.replay = value();
        else if (arg == "--out")
            o.out = value();
        else if (arg == "--minimize-seconds")
            o.minimizeSeconds = secondsOption(arg, value(), 1.0);
        else if (arg == "--hang-seconds")
            o.hangSeconds = secondsOption(arg, value(), 1.0);
        else if (arg == "--worker")
            o.worker = true;
        else if (arg == "--trace")
            o.trace = true;
        else if (arg == "--keep-going")
            o.keepGoing = true;
        else if (arg == "--generate")
            o.generate = numberOption(arg, value());
        else if (arg == "--progress")
            o.progress = value();
        else if (arg == "-h" || arg == "--help")
            usage("fuzzes an FFGL 2 plug-in");
        else
            usage("unknown option " + arg);
    }
    return o;
}

// [SECTION] The worker

// Records a finding and leaves at once: the instances still live stay as
// they are (no clean-up calls into a plug-in that has just failed).
[[noreturn]] void reportFinding(RunProgress& progress, const Outcome& outcome)
{
    // The record has fixed-size buffers; snprintf cuts longer text to fit and still terminates it.
    std::snprintf(progress.kind, sizeof progress.kind, "%s", outcome.kind.c_str());
    std::snprintf(progress.text, sizeof progress.text, "%s", outcome.text.c_str());
    // Stored after both texts, so the record does not say Finding before they are filled in.
    progress.state = RunProgress::Finding;
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers, which is what keeps the live instances
    // untouched. It need not flush stdio either, so the two flushes above have to come first.
    std::_Exit(3);
}

// Makes one call and books it in the shared record. Returns only if the call did not fail;
// otherwise reportFinding ends the process.
void runCalls(FuzzHost& host, RunProgress& progress, uint64_t index, const Call& call, bool trace)
{
    // Stored before the call runs: if the call crashes or hangs, the record already names it.
    progress.sessionCall = index;
    const auto start = Clock::now();
    const Outcome outcome = host.run(call);
    if (trace)
        std::fprintf(stderr, "%8.2f ms  %s%s\n", std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                     formatCall(call).c_str(), outcome.skipped ? "  (skipped)" : "");
    // Counted after the call returns, so a call that kills the worker is not in this total.
    // Skipped calls count here and in skipped.
    ++progress.calls;
    if (outcome.skipped)
        ++progress.skipped;
    progress.frames = host.framesRendered();
    if (outcome.failed())
        reportFinding(progress, outcome);
}

// Either replays a saved list once or runs seeded sessions until the time or call budget is used
// up. Done is stored only on a normal end; a finding leaves through reportFinding with status 3.
int workerMain(const Options& o)
{
    SharedProgress shared(o.progress, false);
    RunProgress& progress = *shared;

    if (!o.replay.empty()) {
        const std::vector<Call> calls = loadCalls(o.replay);
        {
            // The inner scope destroys the host before Done is stored, so a crash during its
            // destruction cannot look like a completed run.
            FuzzHost host(o.plugin);
            for (size_t i = 0; i < calls.size(); ++i)
                runCalls(host, progress, i, calls[i], o.trace);
            // One past the last index marks a failure in finish() rather than in a listed call:
            // after 50 calls, numbered 0 to 49, it is 50.
            progress.sessionCall = calls.size();
            if (const Outcome outcome = host.finish(); outcome.failed())
                reportFinding(progress, outcome);
        }
        progress.state = RunProgress::Done;
        return 0;
    }

    // Counted from the worker's own start; the watcher passes on only the seconds it has left.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(o.seconds));
    uint64_t framesBefore = 0;
    for (uint64_t session = 0;; ++session) {
        if (Clock::now() >= deadline || (o.calls && progress.calls >= o.calls))
            break;
        // Every session starts from a fresh library and fresh contexts, so
        // its seed alone replays it.
        progress.sessionSeed = o.seed + session;
        // Reset together with the seed, so a crash while the library loads is not put down to a
        // call index of the previous session.
        progress.sessionCall = 0;
        FuzzHost host(o.plugin);
        // The call sequence depends on the seed and on the plug-in's shape. sessionCalls() must
        // build its generator from the same two, or the rebuilt list would differ from what ran
        // here.
        CallGenerator generator(progress.sessionSeed, host.shape());
        uint64_t index = 0;
        for (; index < o.sessionCalls; ++index) {
            // The budgets are looked at on every 64th call only, starting with call 0, since
            // loading may have used up the time. A session can therefore overrun: with --calls 100
            // the checks at 0 and 64 pass and the one at 128 stops it, after 128 calls.
            if ((index & 63) == 0 && (Clock::now() >= deadline || (o.calls && progress.calls >= o.calls)))
                break;
            progress.frames = framesBefore + host.framesRendered();
            runCalls(host, progress, index, generator.next(), o.trace);
            // runCalls stored this host's own count, so the frames of earlier sessions are added
            // back: 500 before and 20 here give 520.
            progress.frames = framesBefore + host.framesRendered();
        }
        // Now the number of calls made, one past the last index, so a failure in finish() is told
        // apart from a failure of the last call.
        progress.sessionCall = index;
        if (const Outcome outcome = host.finish(); outcome.failed())
            reportFinding(progress, outcome);
        framesBefore += host.framesRendered();
        progress.frames = framesBefore;
        // Counts only sessions that got through finish(); watch() adds the failed one itself.
        ++progress.sessions;
    }
    progress.state = RunProgress::Done;
    return 0;
}

// [SECTION] The watcher

std::string describe(const WorkerResult& r)
{
    return r.kind + ": " + r.text;
}

// The calls a failed session ran, up to and with the failing one.
std::vector<Call> sessionCalls(const Options& o, uint64_t seed, uint64_t lastIndex)
{
    // The watcher opens the plug-in itself here, only to learn the shape the generator needs; the
    // calls are generated and not run.
    const hostkit::PluginLibrary library(o.plugin);
    CallGenerator generator(seed, FuzzHost::learnShape(library));
    std::vector<Call> calls;
    // lastIndex is included, but a failure in finish() reports an index one past the last call.
    // With 10000 calls per session that index is 10000, and the second limit keeps the list at
    // 10000 calls. --generate is not bound by the session length.
    for (uint64_t i = 0; i <= lastIndex && (o.generate || i < o.sessionCalls); ++i)
        calls.push_back(generator.next());
    return calls;
}

// Saves the full list, checks that it fails again in a fresh worker, then shrinks it and saves the
// result. Returns 1 on both paths, which becomes the exit status of a replay.
int reportFailure(const Options& o, const WorkerResult& failure, std::vector<Call> calls, const std::string& origin)
{
    std::printf("tevfuzz: shrinking the %s finding of %s (call %" PRIu64 ")\n", failure.kind.c_str(), origin.c_str(),
                failure.sessionCall);
    std::fflush(stdout);
    std::filesystem::create_directories(o.out);
    // Fuzzing names the files by seed, as in seed-7.calls; a replay of findings/x.calls uses x,
    // placed in the --out directory.
    const std::string stem = o.out + "/" + (o.replay.empty() ? "seed-" + std::to_string(failure.sessionSeed)
                                                              : std::filesystem::path(o.replay).stem().string());
    const std::string header = "tevfuzz " + origin + "\n" + describe(failure);
    const std::string fullPath = stem + "-full.calls";
    // Written before any replay, so the full list is kept even if the failure does not come back
    // or shrinking is cut short.
    saveCalls(fullPath, calls, header);
    std::printf("tevfuzz: the %zu calls up to the failure are in %s\n", calls.size(), fullPath.c_str());

    MinimizeOptions m;
    m.workerArguments = {"--plugin", o.plugin};
    m.scratchPath = stem + "-try.calls";
    // The budget starts before the check replay below, so that replay uses up part of it.
    m.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(o.minimizeSeconds));
    m.hangSeconds = o.hangSeconds;

    std::fflush(stdout);
    // Shrinking needs a list that fails by itself. Only type and kind are compared, so the same
    // kind with a different message still counts as reproduced.
    const WorkerResult again = replayCalls(calls, m, true);
    if (!again.sameFailure(failure)) {
        std::printf("tevfuzz: the calls do not fail the same way on replay (%s); keep %s\n",
                    again.type == WorkerResult::Pass ? "they pass" : describe(again).c_str(), fullPath.c_str());
        std::remove(m.scratchPath.c_str());
        return 1;
    }
    const MinimizeResult shrunk = minimizeCalls(calls, failure, m);
    std::remove(m.scratchPath.c_str());
    const std::string minimalPath = stem + ".calls";
    saveCalls(minimalPath, shrunk.calls, header + "\nshrunk from " + std::to_string(calls.size()) + " calls");
    std::printf("tevfuzz: shrunk to %zu calls in %d replays%s:\n", shrunk.calls.size(), shrunk.replays,
                shrunk.complete ? "" : " (the minimize budget ran out first)");
    // Prints at most 80 calls; a list of 100 ends with "(20 more)", and the file holds them all.
    for (size_t i = 0; i < shrunk.calls.size() && i < 80; ++i)
        std::printf("  %s\n", formatCall(shrunk.calls[i]).c_str());
    if (shrunk.calls.size() > 80)
        std::printf("  ... (%zu more)\n", shrunk.calls.size() - 80);
    std::printf("tevfuzz: replay with: tevfuzz --plugin %s --replay %s\n", o.plugin.c_str(), minimalPath.c_str());
    return 1;
}

// Takes the options by value because it fills in the seed. Picks one of three jobs: print
// generated calls, replay a file, or fuzz with one worker after another.
int watch(Options o)
{
    // Gives a seed from 0 to 1000000006, which the opening line of a fuzzing run prints so that
    // the run can be repeated.
    if (!o.seedGiven)
        o.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007ULL;

    if (o.generate) {
        // sessionCalls takes the last index, not a count: --generate 5 asks for indices 0 to 4.
        // The test above rules out 0, so the subtraction cannot wrap.
        for (const Call& call : sessionCalls(o, o.seed, o.generate - 1))
            std::printf("%s\n", formatCall(call).c_str());
        return 0;
    }
    if (!o.replay.empty()) {
        const std::vector<Call> calls = loadCalls(o.replay);
        std::vector<std::string> arguments = {"--plugin", o.plugin, "--replay", o.replay};
        if (o.trace)
            arguments.push_back("--trace");
        const WorkerResult result = runWorker(arguments, false, o.hangSeconds);
        if (result.type == WorkerResult::Pass) {
            std::printf("tevfuzz: %zu calls replayed, no findings\n", calls.size());
            return 0;
        }
        std::printf("tevfuzz: FINDING in the replay of %s at call %" PRIu64 ": %s\n", o.replay.c_str(),
                    result.sessionCall, describe(result).c_str());
        // Keeps the calls up to and with the failing one: index 4 keeps five. A failure in
        // finish() of a 50-call list has index 50, and the minimum holds the end at 50 instead of
        // one past the vector.
        std::vector<Call> upTo(calls.begin(),
                               calls.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(result.sessionCall + 1,
                                                                                             calls.size())));
        return reportFailure(o, result, std::move(upTo), "replay of " + o.replay);
    }

    std::printf("tevfuzz: fuzzing %s for %.0f s%s from seed %" PRIu64 ", %" PRIu64 " calls per session\n",
                o.plugin.c_str(), o.seconds,
                o.calls ? (" or " + std::to_string(o.calls) + " calls").c_str() : "", o.seed, o.sessionCalls);
    std::fflush(stdout);
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    RunProgress total;
    uint64_t seed = o.seed;
    std::vector<WorkerResult> findings;
    auto lastLine = start;
    while (true) {
        const double secondsLeft = std::chrono::duration<double>(deadline - Clock::now()).count();
        // Also guards the subtraction for --calls below: past this point at least one call is
        // left, and a 0 would tell the worker there is no limit.
        if (secondsLeft <= 0.0 || (o.calls && total.calls >= o.calls))
            break;
        // A worker's record covers only its own run, so the live line adds the totals of the
        // workers before it.
        const RunProgress before = total;
        const auto tick = [&](const RunProgress& p) {
            const auto now = Clock::now();
            // lastLine lives outside the loop, so lines stay at least 60 seconds apart even when
            // workers are restarted in between.
            if (now - lastLine < std::chrono::seconds(60))
                return;
            lastLine = now;
            std::printf("tevfuzz: %.0f s: %" PRIu64 " calls, %" PRIu64 " frames, session %" PRIu64 "\n",
                        std::chrono::duration<double>(now - start).count(), before.calls + p.calls,
                        before.frames + p.frames, p.sessionSeed);
            std::fflush(stdout);
        };
        std::vector<std::string> arguments = {"--plugin",        o.plugin,
                                              "--seed",          std::to_string(seed),
                                              "--seconds",       std::to_string(secondsLeft),
                                              "--session-calls", std::to_string(o.sessionCalls)};
        if (o.calls)
            arguments.insert(arguments.end(), {"--calls", std::to_string(o.calls - total.calls)});
        const WorkerResult result = runWorker(arguments, false, o.hangSeconds, tick);
        const RunProgress& p = result.progress;
        total.calls += p.calls;
        total.frames += p.frames;
        total.skipped += p.skipped;
        // The worker counts finished sessions only, so the one that failed is added: three
        // finished and a crash in the fourth make four.
        total.sessions += p.sessions + (result.type == WorkerResult::Pass ? 0 : 1);
        total.sessionSeed = p.sessionSeed;
        // A pass means the worker reached the end of its time or call budget, so no other worker
        // is started.
        if (result.type == WorkerResult::Pass)
            break;
        std::printf("tevfuzz: FINDING in session seed %" PRIu64 " at call %" PRIu64 ": %s\n", result.sessionSeed,
                    result.sessionCall, describe(result).c_str());
        std::fflush(stdout);
        findings.push_back(result);
        if (!o.keepGoing)
            break;
        // The failed seed would run into the same calls again, so the next worker starts one
        // later: a finding in seed 9 continues with seed 10.
        seed = result.sessionSeed + 1;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("tevfuzz: %" PRIu64 " calls (%" PRIu64 " frames, %" PRIu64 " skipped) in %" PRIu64
                " sessions, seeds %" PRIu64 " to %" PRIu64 ", %.0f s, %.0f calls/s, %zu finding%s\n",
                total.calls, total.frames, total.skipped, total.sessions, o.seed, total.sessionSeed, elapsed,
                static_cast<double>(total.calls) / std::max(elapsed, 1e-9), findings.size(),
                findings.size() == 1 ? "" : "s");
    if (findings.empty()) {
        std::printf("tevfuzz: no findings\n");
        return 0;
    }
    // One shrunk call list per kind of finding.
    std::set<std::string> shrunkKinds;
    for (const WorkerResult& finding : findings) {
        // Every crash has the kind "crash", so of crashes in seeds 3 and 9 only the first is
        // shrunk. Each reportFailure sets its own deadline, so three kinds may take three times
        // --minimize-seconds.
        if (!shrunkKinds.insert(finding.kind).second)
            continue;
        reportFailure(o, finding, sessionCalls(o, finding.sessionSeed, finding.sessionCall),
                      "session seed " + std::to_string(finding.sessionSeed));
    }
    return 1;
}

}  // namespace

// Exit status: 0 for no findings, 1 for a finding, 2 for bad options or an exception. A worker
// that reports a finding exits with 3 instead.
int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    try {
        if (options.worker) {
            if (options.progress.empty())
                usage("--worker needs --progress");
            return workerMain(options);
        }
        return watch(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tevfuzz: %s\n", error.what());
        return 2;
    }
}
