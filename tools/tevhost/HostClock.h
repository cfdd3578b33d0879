#pragma once
// The host's view of time for frame n of a render: host time advances by
// exactly one frame of the render's rate per frame from the start time, and
// the beat and bar phase (four beats to the bar) follow from it at a fixed
// tempo. Nothing reads the wall clock, so the same render sends the same
// times.

#include "tools/tevhost/CommandLine.h"

#include <cmath>

namespace tevhost {

struct HostTick {
    double seconds = 0.0;
    float bpm = 120.0f;
    float barPhase = 0.0f;  // 0 at the start of a bar, approaching 1 at its end
};

class HostClock {
public:
    HostClock(double startSeconds, Rational rate, double bpm) : start_(startSeconds), rate_(rate), bpm_(bpm) {}

    HostTick tick(long frame) const {
        HostTick tick;
        tick.seconds = start_ + rate_.secondsAt(frame);
        tick.bpm = static_cast<float>(bpm_);
        const double bars = tick.seconds * bpm_ / 60.0 / 4.0;
        tick.barPhase = static_cast<float>(bars - std::floor(bars));
        return tick;
    }

private:
    double start_;
    Rational rate_;
    double bpm_;
};

}  // namespace tevhost
