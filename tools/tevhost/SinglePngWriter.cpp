/*
 * Keeps only the newest frame; finishing converts it to straight alpha, writes it to a temporary
 * sibling and commits that to the final path.
 */
#include "tools/tevhost/SinglePngWriter.h"

#include "hostkit/PixelOps.h"
#include "tools/tevhost/ImageFile.h"
#include "tools/tevhost/OutputFiles.h"

#include <stdexcept>

namespace tevhost {

SinglePngWriter::SinglePngWriter(const std::string& path) : path_(path) {
    prepareOutputLocation(path_);
}

void SinglePngWriter::write(hostkit::Image& frame, long /*index*/) {
    // The caller gets the previously held image back in exchange, an empty one on the first call.
    std::swap(last_, frame);
}

void SinglePngWriter::finish() {
    if (last_.empty())
        throw std::runtime_error("cannot write " + path_ + ": no frame was rendered");
    hostkit::unpremultiplyAlpha(last_);
    const std::string temporary = temporarySibling(path_);
    try {
        writePng(temporary, last_, path_);
        commitFile(temporary, path_);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
}

}  // namespace tevhost
