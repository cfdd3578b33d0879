#pragma once
// One picture file as an input that never changes.

#include "tools/tevhost/FrameReader.h"

namespace tevhost {

class StillImageReader : public FrameReader {
public:
    // Loads the picture now; throws std::runtime_error when it cannot.
    explicit StillImageReader(const std::string& path);

    bool read(hostkit::Image& frame) override;
    bool isStill() const override { return true; }
    int frameCount() const override { return 1; }
    int width() const override { return image_.width; }
    int height() const override { return image_.height; }

private:
    hostkit::Image image_;
};

}  // namespace tevhost
