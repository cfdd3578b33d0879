/*
 * Finds a run of numbered pictures when constructed and then loads them one at a time, each read()
 * moving next_ on by one. The pattern serves directly as a printf format in fileName(), so
 * isPattern() has to accept it before any name is built. The run's length is fixed at
 * construction; files added later aren't noticed.
 */
#include "tools/tevhost/ImageSequenceReader.h"

#include "tools/tevhost/ImageFile.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace tevhost {
namespace {

// A directory with a matching name doesn't count as a picture.
bool fileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// "a%04d.png" passes. "%d_%d" has two conversions and "100%%" none, so both fail, and "%s" fails
// at once.
bool ImageSequenceReader::isPattern(const std::string& text) {
    int conversions = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
            ++j;
        if (j >= text.size() || text[j] != 'd')
            return false;
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

ImageSequenceReader::ImageSequenceReader(const std::string& pattern, long startNumber, long skip) : pattern_(pattern) {
    if (!isPattern(pattern))
        throw std::runtime_error("cannot read input " + pattern +
                                 ": an image sequence needs exactly one number such as %04d in its name");
    first_ = -1;
    if (startNumber >= 0) {
        if (fileExists(fileName(static_cast<int>(startNumber))))
            first_ = static_cast<int>(startNumber);
        else
            throw std::runtime_error("cannot read input " + pattern + ": no file " +
                                     fileName(static_cast<int>(startNumber)));
    }
    // The condition on first_ ends the search at the lowest index found, and skips it when a start
    // number was given.
    for (int index = 0; first_ < 0 && index <= 4; ++index)
        if (fileExists(fileName(index)))
            first_ = index;
    if (first_ < 0)
        throw std::runtime_error("cannot read input " + pattern + ": no file " + fileName(0) + " or " + fileName(1));
    // With files 3, 4, 5 and 7, first_ is 3 and count_ becomes 3; file 7 lies beyond the gap and
    // is left out.
    while (fileExists(fileName(first_ + count_)))
        ++count_;
    const hostkit::Image probe = loadImage(fileName(first_));
    width_ = probe.width;
    height_ = probe.height;
    // Collected before the skip is applied, so files() also lists the pictures the seek passes
    // over.
    for (int index = first_; index < first_ + count_; ++index)
        files_.push_back(fileName(index));
    if (skip >= count_)
        throw std::runtime_error("cannot read input " + pattern + ": the seek passes its last picture (it has " +
                                 std::to_string(count_) + ")");
    // The end of the run stays put: first 3, count 10 and skip 4 become first 7 and count 6, both
    // ending before 13.
    next_ = first_ + static_cast<int>(skip);
    count_ -= static_cast<int>(skip);
    first_ += static_cast<int>(skip);
}

std::vector<std::string> ImageSequenceReader::files() const {
    return files_;
}

std::string ImageSequenceReader::fileName(int index) const {
    // The 32 extra bytes leave room for the number to be longer than its conversion in the
    // pattern.
    std::vector<char> buffer(pattern_.size() + 32);
    std::snprintf(buffer.data(), buffer.size(), pattern_.c_str(), index);
    return buffer.data();
}

bool ImageSequenceReader::read(hostkit::Image& frame) {
    if (next_ >= first_ + count_)
        return false;
    // next_ moves on before the load, so a picture that fails to load isn't tried again by the
    // next call.
    frame = loadImage(fileName(next_++));
    return true;
}

}  // namespace tevhost
