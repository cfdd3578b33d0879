/*
 * Runs the source reader on a worker thread that queues frames, then an end mark or an exception;
 * read() takes them out in the same order.
 */
#include "tools/tevhost/PrefetchingReader.h"

namespace tevhost {

PrefetchingReader::PrefetchingReader(std::unique_ptr<FrameReader> source, size_t ahead)
    : source_(std::move(source)), queue_(ahead) {
    // Started in the body, when all members the worker uses exist.
    worker_ = std::thread([this] { run(); });
}

PrefetchingReader::~PrefetchingReader() {
    stopping_ = true;
    // Closing comes before join(), so that a worker waiting on a full queue can return.
    queue_.close();
    worker_.join();
}

void PrefetchingReader::run() {
    while (!stopping_) {
        Item item;
        try {
            item.end = !source_->read(item.frame);
        } catch (...) {
            item.error = std::current_exception();
        }
        const bool last = item.end || item.error;
        if (!queue_.push(std::move(item)) || last)
            return;
    }
}

bool PrefetchingReader::read(hostkit::Image& frame) {
    if (ended_)
        return false;
    std::optional<Item> item = queue_.pop();
    if (!item || item->end) {
        ended_ = true;
        return false;
    }
    if (item->error) {
        ended_ = true;
        std::rethrow_exception(item->error);
    }
    frame = std::move(item->frame);
    return true;
}

}  // namespace tevhost
