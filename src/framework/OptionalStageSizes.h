#pragma once
// Target sizes of the history, pre-pass and state stages, and the order in
// which the history snapshots reach the main shader. Plain arithmetic, kept
// apart from the stages so it can be checked without a GL context.

#include <cstdint>

namespace fx {

struct StageSize {
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const StageSize&) const = default;
};

// Scales w x h down, at the same aspect, so that it holds at most `pixels`
// pixels: both sides are multiplied by 1 / sqrt(w * h / pixels), truncated,
// and kept at 8 or more. Sizes within the budget come back unchanged.
StageSize fitToPixels(int32_t width, int32_t height, double pixels);

// History snapshots: the host viewport times `echoScale`, at most 1920 x 1080
// pixels.
StageSize historyTargetSize(int32_t viewportWidth, int32_t viewportHeight, float echoScale);

// Pre-pass: the scaled output times `preScale`, but never under 720 lines for
// a taller output and never reduced for an output of 720 lines or fewer;
// then at most max(4096, preMaxPixels) pixels. A fixed width above 0 replaces
// all of that with the fixed size.
StageSize preTargetSize(int32_t scaledWidth, int32_t scaledHeight, int32_t scaledHeightRaw, float preScale,
                        double preMaxPixels, int32_t fixedWidth, int32_t fixedHeight);

// State: the host viewport times `stateScale`, at most 1920 x 1080 pixels.
StageSize stateTargetSize(int32_t viewportWidth, int32_t viewportHeight, float stateScale);

// The snapshot that sampler slot `order` (0 = newest) shows, given the
// snapshot written next and the number of snapshots; slots past the oldest
// repeat the oldest.
int32_t echoSnapshotForSlot(int32_t order, int32_t writeIndex, int32_t count);

}  // namespace fx
