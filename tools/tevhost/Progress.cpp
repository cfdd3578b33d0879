/*
 * Reports the progress of a long job on standard error, as a bar redrawn in place on a terminal
 * and as occasional plain lines elsewhere. update() decides whether enough time has passed to
 * print, and describe() builds the text for both forms. finish() first clears the bar through
 * abandon(), so its summary starts on an empty line.
 */
#include "tools/tevhost/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace tevhost {
namespace {

// Rounds to whole seconds before splitting, so 59.6 reads "1:00" and not "0:60"; 3725.6 becomes
// 3726 and reads "1:02:06".
std::string clockText(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

// Set the style before creating a Progress, which copies it and does not see later changes.
ProgressStyle& progressStyle() {
    static ProgressStyle style;
    return style;
}

Progress::Progress(long total, std::string label)
    : total_(total), label_(std::move(label)), style_(progressStyle()), terminal_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

double Progress::elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string Progress::describe(long done) const {
    const double elapsed = elapsedSeconds();
    const double fps = elapsed > 0.0 ? static_cast<double>(done) / elapsed : 0.0;
    char text[200];
    if (total_ > 0) {
        // Assumes the average rate so far goes on: 100 of 400 frames in 50 s is 2 fps, which
        // leaves 150 s, shown as "2:30". Before the first frame the rate is 0 and so is the time
        // left.
        const double left = fps > 0.0 ? static_cast<double>(total_ - done) / fps : 0.0;
        std::snprintf(text, sizeof text, "%s: frame %ld/%ld (%d%%), %.1f fps, elapsed %s, left %s", label_.c_str(),
                      done, total_, static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total_)),
                      fps, clockText(elapsed).c_str(), clockText(left).c_str());
    } else {
        std::snprintf(text, sizeof text, "%s: frame %ld, %.1f fps, elapsed %s", label_.c_str(), done, fps,
                      clockText(elapsed).c_str());
    }
    return text;
}

void Progress::update(long done) {
    if (style_.quiet)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (terminal_) {
        // The first draw and the last frame pass the 100 ms limit, so the bar can end at 100%.
        if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100) && done != total_)
            return;
        lastDraw_ = now;
        std::string line;
        if (total_ > 0) {
            constexpr int kWidth = 30;
            // Rounds down: 15 of 60 frames fill 7 of the 30 cells. done must not exceed total_, or
            // the count of dots turns negative and wraps to a huge size.
            const int filled = static_cast<int>(static_cast<double>(done) / static_cast<double>(total_) * kWidth);
            line.push_back('[');
            line.append(static_cast<size_t>(filled), '#');
            line.append(static_cast<size_t>(kWidth - filled), '.');
            line.append("] ");
        }
        line += describe(done);
        // Returns to the line start and erases to its end, so nothing of a longer earlier line
        // remains.
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
        drawn_ = true;
        return;
    }
    // lastDraw_ begins at the start time, so the first line appears only after a full period.
    if (std::chrono::duration<double>(now - lastDraw_).count() < style_.linePeriod)
        return;
    lastDraw_ = now;
    std::fprintf(stderr, "tevhost: %s\n", describe(done).c_str());
    std::fflush(stderr);
}

void Progress::abandon() {
    if (terminal_ && drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    // Makes the next update() redraw at once, without waiting for the 100 ms limit.
    drawn_ = false;
}

void Progress::finish(const std::string& summary) {
    abandon();
    if (!style_.quiet)
        std::fprintf(stderr, "tevhost: %s\n", summary.c_str());
}

}  // namespace tevhost
