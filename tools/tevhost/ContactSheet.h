#pragma once
// One PNG that shows a few frames of a render side by side, scaled down and
// laid over a dark checkerboard so that transparency shows. It is fed on the
// writer thread with every frame and keeps only those it was asked for.

#include "hostkit/Image.h"

#include <set>
#include <string>

namespace tevhost {

class ContactSheet {
public:
    // frames: the frame indices to show, in order; thumbnails are
    // thumbnailWidth pixels wide with the frames' aspect ratio.
    ContactSheet(const std::string& path, std::set<long> frames, int frameWidth, int frameHeight,
                 int thumbnailWidth);

    // Looks at a premultiplied frame; keeps a thumbnail if it is wanted.
    void offer(const hostkit::Image& frame, long index);
    // Writes the sheet (under a temporary name, then renamed).
    void finish();

    // Evenly spread frame indices: count of them from 0 to total - 1.
    static std::set<long> spread(long total, int count);

private:
    std::string path_;
    std::set<long> frames_;
    int columns_ = 1;
    int thumbnailWidth_;
    int thumbnailHeight_;
    hostkit::Image sheet_;
};

}  // namespace tevhost
