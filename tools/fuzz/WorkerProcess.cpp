/*
 * Runs this same executable again as a worker, watches it through a shared progress record and
 * turns its end into a WorkerResult. runWorker creates the record before it spawns the child and
 * passes the path on the command line. It then polls both the process and the record's call
 * counter, and judges by exit status and record together once the child is reaped. The progress
 * file is removed on success and on an exception alike.
 */
#include "tools/fuzz/WorkerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fuzz {
namespace {

std::string temporaryProgressPath()
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/tevfuzz-progress-XXXXXX";
    // Replaces the X characters in path with a unique name and creates the file, which reserves
    // the name until SharedProgress reopens it.
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("cannot make a progress file: " + std::string(std::strerror(errno)));
    ::close(fd);
    return path;
}

std::string describeStatus(int status)
{
    if (WIFSIGNALED(status)) {
        const char* name = strsignal(WTERMSIG(status));
        return "the worker died of signal " + std::to_string(WTERMSIG(status)) + " (" + (name ? name : "?") + ")";
    }
    return "the worker exited with status " + std::to_string(WEXITSTATUS(status)) +
           " (a sanitizer report or an uncaught error; see its output)";
}

}  // namespace

WorkerResult runWorker(const std::vector<std::string>& arguments, bool quiet, double hangSeconds,
                       const std::function<void(const RunProgress&)>& tick)
{
    const std::string progressPath = temporaryProgressPath();
    WorkerResult result;
    try {
        SharedProgress progress(progressPath, true);

        std::vector<std::string> all = {"/proc/self/exe"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.insert(all.end(), {"--worker", "--progress", progressPath});
        std::vector<char*> argv;
        // argv points into the strings of all, so that vector must not change from here until the
        // spawn.
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 are stdout and stderr; the redirection applies to the child only.
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        pid_t pid = 0;
        // Returns the error number itself instead of setting errno, which is why the message is
        // built from spawned.
        const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("cannot start a worker: " + std::string(std::strerror(spawned)));

        using Clock = std::chrono::steady_clock;
        uint64_t lastCalls = progress->calls;
        auto lastChange = Clock::now(), lastTick = Clock::now();
        int status = 0;
        bool hung = false;
        while (true) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto now = Clock::now();
            // A hang means that the counter has stood still for longer than hangSeconds, however
            // long the whole run takes. The worker's start-up before its first call counts as
            // well, so the limit has to cover loading too.
            if (progress->calls != lastCalls) {
                lastCalls = progress->calls;
                lastChange = now;
            } else if (std::chrono::duration<double>(now - lastChange).count() > hangSeconds) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                // The blocking wait after SIGKILL has reaped the child, so the record no longer
                // changes when it is read below.
                hung = true;
                break;
            }
            if (tick && now - lastTick > std::chrono::seconds(1)) {
                lastTick = now;
                tick(*progress);
            }
        }

        // Copied out because the mapping ends with this block, while the result outlives it.
        result.progress = *progress;
        result.sessionSeed = progress->sessionSeed;
        result.sessionCall = progress->sessionCall;
        // The order decides the verdict. A hang comes first, since the status then only shows our
        // own SIGKILL. A pass needs both exit status 0 and the Done state, and a recorded finding
        // wins over whatever exit status came with it.
        if (hung) {
            result.type = WorkerResult::Hang;
            result.kind = "hang";
            result.text = "one call ran for more than " + std::to_string(static_cast<int>(hangSeconds)) + " s";
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && progress->state == RunProgress::Done) {
            result.type = WorkerResult::Pass;
        } else if (progress->state == RunProgress::Finding) {
            result.type = WorkerResult::Finding;
            result.kind = progress->kind;
            result.text = progress->text;
        } else {
            // Everything else lands here, including a worker that exits with status 0 while its
            // state is still Running.
            result.type = WorkerResult::Crash;
            result.kind = "crash";
            result.text = describeStatus(status);
        }
    } catch (...) {
        ::unlink(progressPath.c_str());
        throw;
    }
    ::unlink(progressPath.c_str());
    return result;
}

}  // namespace fuzz
