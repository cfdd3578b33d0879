#include "tools/tevhost/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace tevhost {

std::string findExecutable(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return {};
    std::string directories = path;
    size_t start = 0;
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        std::string directory = directories.substr(start, end - start);
        if (directory.empty())
            directory.assign(1, '.');
        const std::string candidate = directory + "/" + name;
        struct stat info {};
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

    char logTemplate[] = "/tmp/tevhost-child-XXXXXX";
    const int logFd = mkstemp(logTemplate);
    if (logFd < 0)
        throw std::runtime_error(std::string("cannot create a temporary file: ") + std::strerror(errno));
    errorLogPath_ = logTemplate;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        close(logFd);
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
    posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);

    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    // tevhost ignores SIGPIPE to report a vanished child as an error; the
    // child gets the default disposition back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, executable.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(childEnd);
    close(logFd);
    if (result != 0) {
        close(pipe_);
        pipe_ = -1;
        unlink(errorLogPath_.c_str());
        throw std::runtime_error("cannot start " + executable + ": " + std::strerror(result));
    }
    pid_ = pid;
}

Subprocess::~Subprocess() {
    if (!finished_)
        finish();
    if (!errorLogPath_.empty())
        unlink(errorLogPath_.c_str());
}

bool Subprocess::write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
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
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

int Subprocess::finish() {
    if (finished_)
        return status_;
    finished_ = true;
    if (pipe_ >= 0) {
        close(pipe_);
        pipe_ = -1;
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR)
            return status_ = -1;
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

std::string Subprocess::lastErrorLine() const {
    std::ifstream log(errorLogPath_);
    std::string line, last;
    while (std::getline(log, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            last = line;
    }
    return last;
}

}  // namespace tevhost
