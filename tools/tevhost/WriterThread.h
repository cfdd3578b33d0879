#pragma once
// Encodes and writes frames on a thread of its own, so PNG compression and
// the pipe to ffmpeg overlap with rendering. The render thread hands frames
// over through a bounded queue (it waits only when the writer falls that far
// behind) and gets the pixel buffers back for reuse.

#include "hostkit/Image.h"
#include "tools/tevhost/BoundedQueue.h"
#include "tools/tevhost/ContactSheet.h"
#include "tools/tevhost/FrameWriter.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tevhost {

class WriterThread {
public:
    // sheet may be null.
    WriterThread(std::unique_ptr<FrameWriter> writer, std::unique_ptr<ContactSheet> sheet, size_t queueCapacity);
    // Abandons the output unless finish() completed.
    ~WriterThread();

    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;

    // A buffer to read the next frame into (recycled when one is free).
    hostkit::Image takeBuffer();
    // Queues a premultiplied, top-down frame. Throws the writer's error as
    // soon as one happened, so a failing output stops the render early.
    void submit(hostkit::Image frame, long index);
    // Writes what is queued, completes the output and the contact sheet.
    // Throws the first error of the writer thread.
    void finish();

    std::string destination() const { return writer_->destination(); }
    // The writer's report; call after finish().
    std::string report() const { return writer_->report(); }

private:
    struct Job {
        hostkit::Image frame;
        long index = 0;
    };

    void run();
    void stopAndJoin();
    void rethrowIfFailed();

    std::unique_ptr<FrameWriter> writer_;
    std::unique_ptr<ContactSheet> sheet_;
    BoundedQueue<Job> queue_;
    std::mutex mutex_;  // guards spare_ and error_
    std::vector<hostkit::Image> spare_;
    std::exception_ptr error_;
    std::atomic<bool> failed_{false};
    std::thread worker_;
    bool finished_ = false;
};

}  // namespace tevhost
