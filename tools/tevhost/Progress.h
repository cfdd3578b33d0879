#pragma once
// Progress of a render on standard error: a live bar with frames, frame rate
// and time left when standard error is a terminal, nothing until the end
// otherwise (logs get the one-line summary only).

#include <chrono>
#include <string>

namespace tevhost {

class Progress {
public:
    // total: frames to render, or -1 when unknown.
    explicit Progress(long total);

    // Reports that `done` frames are complete; redraws at most ten times a
    // second.
    void update(long done);
    // Clears the bar and prints "tevhost: <summary>" as one line.
    void finish(long done, const std::string& summary);
    // Clears the bar (before an error message).
    void abandon();

    double elapsedSeconds() const;

private:
    void draw(long done);

    long total_;
    bool terminal_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace tevhost
