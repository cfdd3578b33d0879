#pragma once
// Numbered PNG files frame_00000.png, frame_00001.png, ... in a folder, with
// straight alpha. They are written into a hidden sibling folder and moved
// into the destination at the end; numbered frames left there by an earlier
// render are removed then, so the folder holds exactly this render.

#include "tools/tevhost/FrameWriter.h"

namespace tevhost {

class PngSequenceWriter : public FrameWriter {
public:
    // Checks that the folder can be made; throws std::runtime_error if not.
    explicit PngSequenceWriter(const std::string& folder);

    void write(hostkit::Image& frame, long index) override;
    void finish() override;
    void abandon() override;
    std::string destination() const override { return folder_ + "/"; }

    static std::string frameName(long index);

private:
    std::string folder_;
    std::string staging_;
    long written_ = 0;
};

}  // namespace tevhost
