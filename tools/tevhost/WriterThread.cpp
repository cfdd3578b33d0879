/*
 * Runs a FrameWriter, and a ContactSheet if there is one, on a worker thread. Frames go in through
 * submit(), run() writes them and puts their buffers into spare_, and takeBuffer() hands those out
 * again. An exception in the worker is kept in error_ and rethrown to the caller by submit() or
 * finish().
 */
#include "tools/tevhost/WriterThread.h"

namespace tevhost {

WriterThread::WriterThread(std::unique_ptr<FrameWriter> writer, std::unique_ptr<ContactSheet> sheet,
                           size_t queueCapacity)
    : writer_(std::move(writer)), sheet_(std::move(sheet)), queue_(queueCapacity) {
    // Started in the body, when the queue, the mutex and the flags that run() uses are all
    // constructed.
    worker_ = std::thread([this] { run(); });
}

WriterThread::~WriterThread() {
    if (!finished_) {
        stopAndJoin();
        writer_->abandon();
    }
}

void WriterThread::run() {
    while (std::optional<Job> job = queue_.pop()) {
        if (failed_)
            continue;  // drain without work so the render thread never waits on a dead writer
        try {
            // The sheet comes first because the writer may change the pixels in place, as
            // VideoWriter does.
            if (sheet_)
                sheet_->offer(job->frame, job->index);
            writer_->write(job->frame, job->index);
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            failed_ = true;
        }
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(job->frame));
    }
}

hostkit::Image WriterThread::takeBuffer() {
    std::lock_guard lock(mutex_);
    if (spare_.empty())
        return {};
    hostkit::Image buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void WriterThread::rethrowIfFailed() {
    if (!failed_)
        return;
    std::lock_guard lock(mutex_);
    std::rethrow_exception(error_);
}

void WriterThread::submit(hostkit::Image frame, long index) {
    rethrowIfFailed();
    queue_.push(Job{std::move(frame), index});
}

void WriterThread::stopAndJoin() {
    queue_.close();
    if (worker_.joinable())
        worker_.join();
}

void WriterThread::finish() {
    stopAndJoin();
    rethrowIfFailed();
    // The worker has been joined by now, so writer_ and sheet_ are used by this thread alone.
    writer_->finish();
    if (sheet_)
        sheet_->finish();
    finished_ = true;
}

}  // namespace tevhost
