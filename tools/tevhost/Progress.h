#pragma once
// Progress of long work on standard error. On a terminal: a live bar with
// frames, frame rate and time left, redrawn at most ten times a second.
// Piped or logged: one plain line every few seconds, so that a log shows
// the work moving. Quiet: nothing but the caller's warnings and errors.

#include <chrono>
#include <string>

namespace tevhost {

struct ProgressStyle {
    bool quiet = false;
    // Seconds between progress lines when standard error is not a terminal.
    double linePeriod = 5.0;
};

// The style chosen on the command line (-q, --stats-period), shared by every
// command of the process.
ProgressStyle& progressStyle();

class Progress {
public:
    // total: frames to do, or -1 when unknown. label names the work in the
    // progress lines ("render", "bench: effect").
    Progress(long total, std::string label);

    // Reports that `done` frames are complete.
    void update(long done);
    // Changes what the lines call the work (bench runs phases).
    void relabel(std::string label) { label_ = std::move(label); }
    // Clears the bar and prints "tevhost: <summary>" as one line (nothing when
    // quiet).
    void finish(const std::string& summary);
    // Clears the bar (before an error or a warning message).
    void abandon();

    double elapsedSeconds() const;

private:
    std::string describe(long done) const;

    long total_;
    std::string label_;
    ProgressStyle style_;
    bool terminal_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace tevhost
