#pragma once
// One PNG file with straight alpha: the last frame of the render (a render
// of several frames lets an effect's temporal stages settle first).

#include "tools/tevhost/FrameWriter.h"

namespace tevhost {

class SinglePngWriter : public FrameWriter {
public:
    // Checks that the file can be made; throws std::runtime_error if not.
    explicit SinglePngWriter(const std::string& path);

    void write(hostkit::Image& frame, long index) override;
    void finish() override;
    void abandon() override {}
    std::string destination() const override { return path_; }
    std::string report() const override { return "PNG"; }

private:
    std::string path_;
    hostkit::Image last_;
};

}  // namespace tevhost
