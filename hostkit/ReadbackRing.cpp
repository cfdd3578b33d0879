/*
 * Queues framebuffer copies into a circle of pixel-pack buffers and hands them back in the order
 * they were started. start() fills the slot at next_ and fences it; finish() derives the oldest
 * slot from next_ and pending_, waits, and copies it out. Call create() first, and start() only
 * while a slot is free.
 */
#include "hostkit/ReadbackRing.h"

#include "hostkit/GLApi.h"
#include "hostkit/PixelOps.h"

#include <cstring>
#include <stdexcept>

namespace hostkit {

void ReadbackRing::create(int width, int height, size_t depth) {
    // Checked before release(), so bad arguments leave an existing ring untouched.
    if (width <= 0 || height <= 0 || depth == 0)
        throw std::invalid_argument("readback ring needs a positive size and depth");
    release();
    width_ = width;
    height_ = height;
    slots_.resize(depth);
    // Widening before the product keeps large sizes from overflowing int.
    const GLsizeiptr byteSize = static_cast<GLsizeiptr>(width) * height * 4;
    for (Slot& slot : slots_) {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, byteSize, nullptr, GL_STREAM_READ);
        slot.buffer = buffer;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// Also fine on an empty ring, as the first create() shows; zeroing the counters lets start() begin
// again at slot 0.
void ReadbackRing::release() {
    for (Slot& slot : slots_) {
        if (slot.fence != nullptr)
            glDeleteSync(static_cast<GLsync>(slot.fence));
        if (slot.buffer != 0) {
            GLuint buffer = slot.buffer;
            glDeleteBuffers(1, &buffer);
        }
    }
    slots_.clear();
    next_ = pending_ = 0;
    width_ = height_ = 0;
}

void ReadbackRing::start(uint32_t framebuffer, uint64_t tag) {
    // Without the full() test, the copy would overwrite the oldest unread frame.
    if (slots_.empty() || full())
        throw std::logic_error("readback ring: start() with no free buffer");
    Slot& slot = slots_[next_];
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // With a pack buffer bound, the null pointer means offset 0 in it, so the call need not wait
    // for the pixels.
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The fence must follow glReadPixels, since it covers only commands issued before it.
    slot.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    slot.tag = tag;
    // Submit now, so the copy runs while the host prepares the next frame.
    glFlush();
    next_ = (next_ + 1) % slots_.size();
    ++pending_;
}

uint64_t ReadbackRing::finish(Image& image, RowOrder order) {
    if (empty())
        throw std::logic_error("readback ring: finish() with nothing queued");
    // Adding the size first keeps the unsigned subtraction from wrapping: with 3 slots, next_ 1
    // and pending_ 2, this gives (1 + 3 - 2) % 3 = 2.
    const size_t oldest = (next_ + slots_.size() - pending_) % slots_.size();
    Slot& slot = slots_[oldest];

    GLsync fence = static_cast<GLsync>(slot.fence);
    for (;;) {
        // The timeout is one second in nanoseconds; when it expires, the loop simply waits again.
        const GLenum state = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000ull);
        if (state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED)
            break;
        if (state == GL_WAIT_FAILED)
            throw std::runtime_error("readback ring: waiting for a frame's fence failed");
    }
    glDeleteSync(fence);
    slot.fence = nullptr;

    // An image that already fits is reused, which saves an allocation per frame.
    if (image.width != width_ || image.height != height_ || image.pixels.size() != image.byteSize())
        image = Image(width_, height_);
    const size_t rowBytes = image.rowBytes();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(image.byteSize()),
                                          GL_MAP_READ_BIT);
    if (mapped == nullptr) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        throw std::runtime_error("readback ring: cannot map a pixel-pack buffer");
    }
    if (order == RowOrder::TopDown)
        copyRowsFlipped(static_cast<const uint8_t*>(mapped), image.pixels.data(), rowBytes, height_);
    else
        std::memcpy(image.pixels.data(), mapped, image.byteSize());
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);

    // Lowering the count frees the slot; next_ stays, so the following slot becomes the oldest.
    --pending_;
    return slot.tag;
}

}  // namespace hostkit
