#pragma once
// Numbered picture files named by a printf-style pattern such as
// "frames/%04d.png". The sequence starts at the first index from 0 to 4 that
// exists (as ffmpeg does), or at the start number given, and ends before the
// first missing index. A sequence plays at 25 frames per second unless the
// render asks for another rate, as in ffmpeg.

#include "tools/tevhost/FrameReader.h"

#include <string>
#include <vector>

namespace tevhost {

class ImageSequenceReader : public FrameReader {
public:
    // Finds the sequence and loads its first picture to learn the size;
    // skips `skip` pictures (a seek). startNumber < 0 looks for the first
    // picture from 0 to 4. Throws std::runtime_error for a malformed pattern
    // or no matching file.
    explicit ImageSequenceReader(const std::string& pattern, long startNumber = -1, long skip = 0);

    bool read(hostkit::Image& frame) override;
    int frameCount() const override { return count_; }
    int width() const override { return width_; }
    int height() const override { return height_; }

    // True when the text holds exactly one integer conversion such as %d or
    // %04d, and no other conversion.
    static bool isPattern(const std::string& text);

    // Every file of the sequence.
    std::vector<std::string> files() const;

private:
    std::string fileName(int index) const;

    std::string pattern_;
    int first_ = 0;
    int count_ = 0;
    int next_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::string> files_;
};

}  // namespace tevhost
