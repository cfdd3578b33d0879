#pragma once
// The host's view of time for frame n of a render: host time advances by
// exactly 1/FPS per frame from the start time, and the beat and bar phase
// (four beats to the bar) follow from it at a fixed tempo. Nothing reads the
// wall clock, so the same render sends the same times.

#include <cmath>

namespace tevhost {

struct HostTick {
    double seconds = 0.0;
    float bpm = 120.0f;
    float barPhase = 0.0f;  // 0 at the start of a bar, approaching 1 at its end
};

class HostClock {
public:
    HostClock(double startSeconds, double framesPerSecond, double bpm)
        : start_(startSeconds), framesPerSecond_(framesPerSecond), bpm_(bpm) {}

    HostTick tick(long frame) const {
        HostTick tick;
        tick.seconds = start_ + static_cast<double>(frame) / framesPerSecond_;
        tick.bpm = static_cast<float>(bpm_);
        const double bars = tick.seconds * bpm_ / 60.0 / 4.0;
        double phase = bars - std::floor(bars);
        tick.barPhase = static_cast<float>(phase);
        return tick;
    }

private:
    double start_;
    double framesPerSecond_;
    double bpm_;
};

}  // namespace tevhost
