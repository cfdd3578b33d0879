#include "tools/tevhost/PngSequenceWriter.h"

#include "hostkit/PixelOps.h"
#include "tools/tevhost/ImageFile.h"
#include "tools/tevhost/OutputFiles.h"

#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace tevhost {

std::string PngSequenceWriter::frameName(long index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05ld.png", index);
    return name;
}

PngSequenceWriter::PngSequenceWriter(const std::string& folder) {
    folder_ = folder;
    while (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
    if (fs::exists(folder_) && !fs::is_directory(folder_))
        throw std::runtime_error("cannot write " + folder_ + ": it exists and is not a folder");
    prepareOutputLocation(folder_);
    staging_ = temporarySibling(folder_);
    std::error_code error;
    fs::create_directory(staging_, error);
    if (error)
        throw std::runtime_error("cannot write " + folder_ + ": " + error.message());
}

void PngSequenceWriter::write(hostkit::Image& frame, long index) {
    hostkit::unpremultiplyAlpha(frame);
    writePng(staging_ + "/" + frameName(index), frame);
    ++written_;
}

void PngSequenceWriter::finish() {
    std::error_code error;
    if (!fs::exists(folder_)) {
        fs::rename(staging_, folder_, error);
        if (error)
            throw std::runtime_error("cannot write " + folder_ + ": " + error.message());
        return;
    }
    const std::regex numbered("frame_[0-9]{5,}\\.png");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
        if (entry.is_regular_file() && std::regex_match(entry.path().filename().string(), numbered))
            fs::remove(entry.path(), error);
    for (const fs::directory_entry& entry : fs::directory_iterator(staging_)) {
        fs::rename(entry.path(), fs::path(folder_) / entry.path().filename(), error);
        if (error)
            throw std::runtime_error("cannot write " + folder_ + ": " + error.message());
    }
    fs::remove(staging_, error);
}

void PngSequenceWriter::abandon() {
    removeQuietly(staging_);
}

}  // namespace tevhost
