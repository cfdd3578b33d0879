/*
 * Runs one child process with a single pipe to or from it and its error output captured in a log
 * file. The constructor finds the executable, opens log and pipe, and spawns; the read and write
 * methods then move bytes over that one descriptor. Finishing closes the pipe before waiting, so
 * that a child reading its input sees the end and can exit. The exit status is remembered, so
 * finishing twice is harmless, and the log stays open until destruction so that error lines can
 * still be read afterwards.
 */
#include "tools/tevhost/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/tevhost/Interrupt.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tevhost {

std::string findExecutable(const std::string& name) {
    // A name with a slash is a path already, so PATH is not searched for it.
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return {};
    std::string directories = path;
    size_t start = 0;
    // The comparison includes the end so that an empty last entry counts: for "/bin:" the second
    // pass starts at 5, the string's size, and yields "", which stands for the current directory.
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        std::string directory = directories.substr(start, end - start);
        if (directory.empty())
            directory.assign(1, '.');
        const std::string candidate = directory + "/" + name;
        struct stat info {};
        // Directories can pass the X_OK test too, hence the check for a regular file.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

Subprocess::Subprocess(const std::vector<std::string>& argv, Direction direction) {
    const std::string executable = findExecutable(argv.at(0));
    if (executable.empty())
        throw std::runtime_error(argv[0] + " is not installed (not found in PATH)");

    // The log has no name from the start: a killed tevhost leaves nothing.
    const char* temporaryFolder = std::getenv("TMPDIR");
    std::string folder = temporaryFolder != nullptr && temporaryFolder[0] != '\0' ? temporaryFolder : "/tmp";
    errorLog_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (errorLog_ < 0) {
        std::string name = folder + "/tevhost-child-XXXXXX";
        // mkostemp fills in the X's in place, so name then holds the real path to unlink; the open
        // descriptor keeps the file usable.
        errorLog_ = mkostemp(name.data(), O_CLOEXEC);
        if (errorLog_ >= 0)
            unlink(name.c_str());
    }
    if (errorLog_ < 0)
        throw std::runtime_error(std::string("cannot create a temporary file: ") + std::strerror(errno));

    int fds[2];
    // Close-on-exec keeps both ends out of every spawned program; a leaked write end would keep a
    // reader from ever seeing end of file. The dup2 copies made below do not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        close(errorLog_);
        errorLog_ = -1;
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    const bool childReads = (direction == Direction::WriteToChild);
    const int childEnd = childReads ? fds[0] : fds[1];
    pipe_ = childReads ? fds[1] : fds[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd, childReads ? STDIN_FILENO : STDOUT_FILENO);
    if (childReads)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorLog_, STDERR_FILENO);

    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    // tevhost ignores SIGPIPE to report a vanished child as an error; the
    // child gets the default disposition back, and a process group of its
    // own so that the terminal's Ctrl-C does not reach it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // An empty mask, because the child would otherwise inherit the signals blocked in the calling
    // thread.
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, executable.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop its copy of the child's end: with it open, reads would not end when the
    // child exits, and writes to a dead child would not fail.
    close(childEnd);
    // posix_spawn returns the error number itself. The destructor does not run when a constructor
    // throws, so the descriptors are closed by hand here.
    if (result != 0) {
        close(pipe_);
        pipe_ = -1;
        close(errorLog_);
        errorLog_ = -1;
        throw std::runtime_error("cannot start " + executable + ": " + std::strerror(result));
    }
    pid_ = pid;
    registerChild(pid);
}

Subprocess::~Subprocess() {
    if (!finished_)
        finish();
    if (errorLog_ >= 0)
        close(errorLog_);
}

bool Subprocess::write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // A pipe may accept only part of the data, so the loop advances by what was taken.
        const ssize_t written = ::write(pipe_, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool Subprocess::read(void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(pipe_, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is end of stream. A stream that stops partway through a block also answers false,
        // with the buffer partly filled.
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

std::string Subprocess::readAll() {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipe_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
    }
}

void Subprocess::closePipe() {
    if (pipe_ >= 0) {
        close(pipe_);
        pipe_ = -1;
    }
}

int Subprocess::finish() {
    if (finished_)
        return status_;
    finished_ = true;
    closePipe();
    // Wait without reaping first: while the child is still registered, the
    // abort handler may kill it, and its pid cannot have been reused.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR)
            break;
    }
    // Unregister before reaping: once waitpid succeeds, the pid may belong to another process.
    unregisterChild(pid_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR)
            return status_ = -1;
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

std::vector<std::string> Subprocess::errorLines() const {
    std::vector<std::string> lines;
    if (errorLog_ < 0)
        return lines;
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    ssize_t got = 0;
    // pread uses its own offset because the child's standard error shares this descriptor's file
    // position; moving it would make a running child write in the wrong place.
    while ((got = pread(errorLog_, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
    size_t start = 0;
    while (start < text.size()) {
        // Carriage returns split too, so a status line that is redrawn in place becomes separate
        // lines. The empty piece inside "\r\n" is dropped below.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string Subprocess::lastErrorLine() const {
    const std::vector<std::string> lines = errorLines();
    return lines.empty() ? std::string() : lines.back();
}

}  // namespace tevhost
