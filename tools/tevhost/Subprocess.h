#pragma once
// A child process (ffmpeg) connected to tevhost by one pipe: tevhost writes
// to its standard input or reads its standard output. Its standard error goes
// to an unnamed temporary file (nothing is left behind however tevhost ends),
// so a failure can be reported with ffmpeg's own words without a reader
// thread.
//
// The child runs in a process group of its own, so a Ctrl-C on the terminal
// reaches tevhost only, which decides what the children do (Interrupt.h).

#include <cstddef>
#include <string>
#include <vector>

namespace tevhost {

class Subprocess {
public:
    enum class Direction { WriteToChild, ReadFromChild };

    // Starts argv[0] (looked up in PATH). Throws std::runtime_error when it
    // cannot be started.
    Subprocess(const std::vector<std::string>& argv, Direction direction);
    // Closes the pipe and waits for the child if finish() was not called.
    ~Subprocess();

    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Writes all bytes; answers false when the child has gone away.
    bool write(const void* data, size_t size);
    // Reads exactly size bytes; answers false at end of stream or error.
    bool read(void* data, size_t size);
    // Reads until the child closes its output.
    std::string readAll();
    // Closes tevhost's end of the pipe (end of input for the child).
    void closePipe();

    // Closes the pipe, waits for the child and answers its exit status
    // (0 for success; -1 when killed by a signal).
    int finish();
    // The last non-empty line the child wrote to standard error.
    std::string lastErrorLine() const;
    // Every non-empty line the child wrote to standard error.
    std::vector<std::string> errorLines() const;

private:
    int pipe_ = -1;
    int pid_ = -1;
    int status_ = -1;
    bool finished_ = false;
    int errorLog_ = -1;
};

// The full path of an executable found in PATH, or empty.
std::string findExecutable(const std::string& name);

}  // namespace tevhost
