#include "tools/tevhost/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace tevhost {
namespace {

std::string clockText(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

Progress::Progress(long total)
    : total_(total), terminal_(isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

double Progress::elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::update(long done) {
    if (!terminal_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100) && done != total_)
        return;
    lastDraw_ = now;
    draw(done);
}

void Progress::draw(long done) {
    const double elapsed = elapsedSeconds();
    const double fps = elapsed > 0.0 ? static_cast<double>(done) / elapsed : 0.0;
    std::string line;
    char text[160];
    if (total_ > 0) {
        constexpr int kWidth = 30;
        const int filled = static_cast<int>(static_cast<double>(done) / static_cast<double>(total_) * kWidth);
        line.push_back('[');
        line.append(static_cast<size_t>(filled), '#');
        line.append(static_cast<size_t>(kWidth - filled), '.');
        line.push_back(']');
        const double left = fps > 0.0 ? static_cast<double>(total_ - done) / fps : 0.0;
        std::snprintf(text, sizeof text, " %ld/%ld frames  %.1f fps  ETA %s", done, total_, fps,
                      clockText(left).c_str());
    } else {
        std::snprintf(text, sizeof text, "%ld frames  %.1f fps  %s", done, fps, clockText(elapsed).c_str());
    }
    line += text;
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::abandon() {
    if (terminal_ && drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    drawn_ = false;
}

void Progress::finish(long /*done*/, const std::string& summary) {
    abandon();
    std::fprintf(stderr, "tevhost: %s\n", summary.c_str());
}

}  // namespace tevhost
