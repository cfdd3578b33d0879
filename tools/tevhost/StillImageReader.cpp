/*
 * Loads one picture at construction; each read copies it out and reports success, without end.
 */
#include "tools/tevhost/StillImageReader.h"

#include "tools/tevhost/ImageFile.h"

namespace tevhost {

StillImageReader::StillImageReader(const std::string& path) : image_(loadImage(path)) {}

bool StillImageReader::read(hostkit::Image& frame) {
    frame = image_;
    return true;
}

}  // namespace tevhost
