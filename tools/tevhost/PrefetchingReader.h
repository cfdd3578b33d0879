#pragma once
// Reads the frames of another reader ahead on a thread of its own, so that
// decoding a picture file or waiting for ffmpeg overlaps with rendering.

#include "tools/tevhost/BoundedQueue.h"
#include "tools/tevhost/FrameReader.h"

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace tevhost {

class PrefetchingReader : public FrameReader {
public:
    // Starts reading at once; at most `ahead` frames wait in memory.
    PrefetchingReader(std::unique_ptr<FrameReader> source, size_t ahead);
    ~PrefetchingReader() override;

    // Hands over the next frame; rethrows the source's error at the frame
    // where it happened.
    bool read(hostkit::Image& frame) override;
    bool isStill() const override { return source_->isStill(); }
    // Read only after read() answered false: the worker has stopped then.
    std::string damage() const override { return source_->damage(); }
    int frameCount() const override { return source_->frameCount(); }
    int width() const override { return source_->width(); }
    int height() const override { return source_->height(); }

private:
    // One slot of the queue: a frame, the end, or the source's error.
    struct Item {
        hostkit::Image frame;
        bool end = false;
        std::exception_ptr error;
    };

    void run();

    std::unique_ptr<FrameReader> source_;
    BoundedQueue<Item> queue_;
    std::atomic<bool> stopping_{false};
    std::thread worker_;
    bool ended_ = false;
};

}  // namespace tevhost
