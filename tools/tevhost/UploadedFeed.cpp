/*
 * Moves pictures from a FrameReader into an OpenGL texture. create() sizes the texture from what
 * the reader announces; advance() then reads the next picture into frame_ and uploads it. After a
 * failed read ended_ stays set, so later calls answer false without asking the reader again.
 */
#include "tools/tevhost/UploadedFeed.h"

#include <GL/gl.h>

namespace tevhost {
namespace {

// Values of 1 or less give 1, and an exact power is kept: 720 gives 1024, and 1024 gives 1024.
int nextPowerOfTwo(int value) {
    int power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

}  // namespace

UploadedFeed::UploadedFeed(std::unique_ptr<FrameReader> reader, bool powerOfTwo)
    : reader_(std::move(reader)), powerOfTwo_(powerOfTwo) {}

void UploadedFeed::create() {
    const int w = powerOfTwo_ ? nextPowerOfTwo(reader_->width()) : reader_->width();
    const int h = powerOfTwo_ ? nextPowerOfTwo(reader_->height()) : reader_->height();
    texture_.allocate(w, h);
}

bool UploadedFeed::advance(int /*frameIndex*/, double /*hostTime*/) {
    if (ended_)
        return false;
    if (reader_->isStill() && uploadedOnce_)
        return true;
    if (!reader_->read(frame_)) {
        ended_ = true;
        return false;
    }
    // Plug-ins may leave another texture unit active; uploads go through unit 0.
    glActiveTexture(GL_TEXTURE0);
    // The texture only grows here; a smaller picture goes into the larger texture already
    // allocated.
    if (frame_.width > texture_.hardwareWidth() || frame_.height > texture_.hardwareHeight())
        texture_.allocate(powerOfTwo_ ? nextPowerOfTwo(frame_.width) : frame_.width,
                          powerOfTwo_ ? nextPowerOfTwo(frame_.height) : frame_.height);
    texture_.upload(frame_);
    uploadedOnce_ = true;
    return true;
}

}  // namespace tevhost
