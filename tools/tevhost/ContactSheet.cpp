/*
 * Scales chosen frames down into the cells of a grid and saves the grid as one PNG. The
 * constructor fixes the layout from the set of wanted indices, and offer() finds a frame's cell
 * from its position in that ordered set, so frames may arrive in any order. A wanted frame that is
 * never offered leaves bare checkerboard. finish() belongs after the last offer().
 */
#include "tools/tevhost/ContactSheet.h"

#include "tools/tevhost/Canvas.h"
#include "tools/tevhost/ImageFile.h"
#include "tools/tevhost/OutputFiles.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tevhost {
namespace {

constexpr int kMargin = 8;

}  // namespace

// The first and last frames are included when count is at least 2: 8 of 100 gives 0, 14 and so on
// up to 99. Rounded duplicates merge in the set, so 8 of 3 gives just 0, 1 and 2.
std::set<long> ContactSheet::spread(long total, int count) {
    std::set<long> frames;
    if (total <= 0 || count <= 0)
        return frames;
    // A single thumbnail shows the last frame; count 1 would also divide by zero below.
    if (count == 1 || total == 1)
        return {total - 1};
    for (int i = 0; i < count; ++i)
        frames.insert(std::lround(static_cast<double>(i) * static_cast<double>(total - 1) / (count - 1)));
    return frames;
}

ContactSheet::ContactSheet(const std::string& path, std::set<long> frames, int frameWidth, int frameHeight,
                           int thumbnailWidth)
    : path_(path), frames_(std::move(frames)) {
    prepareOutputLocation(path_);
    // Thumbnails are never wider than the frame. 1920x1080 at width 320 gives 320x180; frameWidth
    // must be above 0 because it is the divisor.
    thumbnailWidth_ = std::max(1, std::min(thumbnailWidth, frameWidth));
    thumbnailHeight_ = std::max(1, static_cast<int>(std::lround(static_cast<double>(frameHeight) * thumbnailWidth_ /
                                                                 frameWidth)));
    // An empty set still gets one cell, which keeps columns_ from being the divisor 0.
    const int count = std::max<int>(1, static_cast<int>(frames_.size()));
    columns_ = std::min(4, count);
    // Rounds up: 5 frames in 4 columns need 2 rows.
    const int rows = (count + columns_ - 1) / columns_;
    sheet_ = hostkit::Image(kMargin + columns_ * (thumbnailWidth_ + kMargin), kMargin + rows * (thumbnailHeight_ + kMargin));
    fillCheckerboard(sheet_);
}

void ContactSheet::offer(const hostkit::Image& frame, long index) {
    const auto found = frames_.find(index);
    if (found == frames_.end())
        return;
    // Slot 5 in a four-column sheet is column 1 of row 1.
    const int slot = static_cast<int>(std::distance(frames_.begin(), found));
    const int left = kMargin + (slot % columns_) * (thumbnailWidth_ + kMargin);
    const int top = kMargin + (slot / columns_) * (thumbnailHeight_ + kMargin);

    // Box filter over the source pixels each thumbnail pixel covers, in
    // premultiplied colour, then "over" the checkerboard.
    for (int ty = 0; ty < thumbnailHeight_; ++ty) {
        const int y0 = ty * frame.height / thumbnailHeight_;
        // At least one source row is read even when the frame has fewer rows than the thumbnail.
        const int y1 = std::max(y0 + 1, (ty + 1) * frame.height / thumbnailHeight_);
        for (int tx = 0; tx < thumbnailWidth_; ++tx) {
            const int x0 = tx * frame.width / thumbnailWidth_;
            const int x1 = std::max(x0 + 1, (tx + 1) * frame.width / thumbnailWidth_);
            unsigned sum[4] = {0, 0, 0, 0};
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* p = frame.pixel(x, y);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c];
                }
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            uint8_t* out = sheet_.pixel(left + tx, top + ty);
            // Adding n / 2 rounds to nearest.
            const unsigned alpha = (sum[3] + n / 2) / n;
            for (int c = 0; c < 3; ++c) {
                const unsigned colour = (sum[c] + n / 2) / n;
                // The sheet's own alpha stays untouched, so it remains opaque. Colour 100 with
                // alpha 128 over 40 gives 100 + 19 = 119.
                out[c] = static_cast<uint8_t>(std::min(255u, colour + out[c] * (255 - alpha) / 255));
            }
        }
    }
}

void ContactSheet::finish() {
    const std::string temporary = temporarySibling(path_);
    try {
        writePng(temporary, sheet_, path_);
        commitFile(temporary, path_);
    } catch (...) {
        // A failed write or rename must not leave the temporary file behind.
        removeQuietly(temporary);
        throw;
    }
}

}  // namespace tevhost
