#pragma once
// Asynchronous readback of rendered frames through a ring of pixel-pack
// buffers, so the render loop never waits for the pixels of the frame it has
// just drawn.
//
// start() queues a copy of the framebuffer into the next free buffer and
// fences it; finish() waits for the oldest fence and copies those pixels out.
// A render loop keeps depth - 1 frames in flight: it finishes the oldest frame
// only when the ring is full, and drains the rest at the end.
//
// Lifetime: create() and release() with the owning context current; the
// destructor makes no GL call (see Texture.h).

#include "hostkit/Image.h"
#include "hostkit/Readback.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostkit {

class ReadbackRing {
public:
    ReadbackRing() = default;
    ReadbackRing(const ReadbackRing&) = delete;
    ReadbackRing& operator=(const ReadbackRing&) = delete;

    // Makes depth buffers for width x height RGBA8 frames (depth >= 1).
    void create(int width, int height, size_t depth);
    // Deletes the buffers and any unfinished fences; pending frames are lost.
    void release();

    size_t depth() const { return slots_.size(); }
    size_t pending() const { return pending_; }
    bool full() const { return pending_ == slots_.size(); }
    bool empty() const { return pending_ == 0; }

    // Queues a copy of colour attachment 0 of the framebuffer, remembered with
    // the tag (e.g. the frame number). Throws std::logic_error when full.
    void start(uint32_t framebuffer, uint64_t tag);
    // Waits for the oldest queued copy and writes its pixels into image
    // (resized as needed); answers its tag. Throws std::logic_error when
    // empty and std::runtime_error when GL cannot map the buffer.
    uint64_t finish(Image& image, RowOrder order);

private:
    struct Slot {
        uint32_t buffer = 0;
        void* fence = nullptr;  // GLsync
        uint64_t tag = 0;
    };

    std::vector<Slot> slots_;
    int width_ = 0;
    int height_ = 0;
    size_t next_ = 0;     // slot the next start() uses
    size_t pending_ = 0;  // started and not finished
};

}  // namespace hostkit
