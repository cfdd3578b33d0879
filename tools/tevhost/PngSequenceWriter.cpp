/*
 * Writes frames as numbered PNG files into a staging folder and moves them to their final names in
 * finish(). Names turns a folder or a pattern into file names, and into a regular expression that
 * finds such files again. The constructor creates the staging folder, write() fills it and records
 * each name, and then either finish() moves the recorded files or abandon() discards them.
 */
#include "tools/tevhost/PngSequenceWriter.h"

#include "hostkit/PixelOps.h"
#include "tools/tevhost/ImageFile.h"
#include "tools/tevhost/OutputFiles.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace tevhost {

PngSequenceWriter::Names PngSequenceWriter::Names::inFolder(const std::string& folder) {
    Names names;
    names.folder = folder;
    // "out//" becomes "out"; the size check keeps "/" from shrinking to an empty path.
    while (names.folder.size() > 1 && names.folder.back() == '/')
        names.folder.pop_back();
    names.filePattern = "frame_%05d.png";
    names.startNumber = 0;
    names.replaceEarlierFrames = true;
    return names;
}

PngSequenceWriter::Names PngSequenceWriter::Names::fromPattern(const std::string& pattern, long startNumber) {
    Names names;
    const fs::path path(pattern);
    // A bare pattern such as "%04d.png" has no parent path, so it stands for the current folder.
    names.folder = path.parent_path().empty() ? "." : path.parent_path().string();
    names.filePattern = path.filename().string();
    names.startNumber = startNumber;
    return names;
}

std::string PngSequenceWriter::Names::fileName(long number) const {
    std::vector<char> buffer(filePattern.size() + 32);
    std::snprintf(buffer.data(), buffer.size(), filePattern.c_str(), static_cast<int>(number));
    return buffer.data();
}

std::string PngSequenceWriter::Names::shown() const {
    return replaceEarlierFrames ? folder : (fs::path(folder) / filePattern).string();
}

// Translates the pattern piece by piece: "%04d.png" becomes "-?[0-9]{4,}\.png", which matches
// 0012.png and 12345.png but not 12.png. The width is a minimum because printf never cuts a longer
// number. "%%" stands for one literal percent sign, and characters special to regular expressions
// are escaped.
std::regex PngSequenceWriter::Names::nameMatcher() const {
    std::string expression;
    for (size_t i = 0; i < filePattern.size(); ++i) {
        const char c = filePattern[i];
        if (c == '%' && i + 1 < filePattern.size() && filePattern[i + 1] == '%') {
            expression += '%';
            ++i;
        } else if (c == '%') {
            size_t j = i + 1;
            while (j < filePattern.size() && filePattern[j] != 'd')
                ++j;
            const int width = std::atoi(filePattern.substr(i + 1, j - i - 1).c_str());
            expression += width > 1 ? "-?[0-9]{" + std::to_string(width) + ",}" : "-?[0-9]+";
            i = j;
        } else if (std::string(".^$|()[]{}*+?\\").find(c) != std::string::npos) {
            expression += '\\';
            expression += c;
        } else {
            expression += c;
        }
    }
    return std::regex(expression);
}

std::vector<std::string> PngSequenceWriter::Names::existingFiles() const {
    std::vector<std::string> files;
    std::error_code error;
    const std::regex matcher = nameMatcher();
    // The error_code forms do not throw for a folder that is missing or unreadable; the loop ends
    // and the files found so far are returned.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->is_regular_file() && std::regex_match(entry->path().filename().string(), matcher))
            files.push_back(entry->path().string());
    return files;
}

PngSequenceWriter::PngSequenceWriter(Names names) : names_(std::move(names)) {
    if (fs::exists(names_.folder) && !fs::is_directory(names_.folder))
        throw std::runtime_error("cannot write " + names_.folder + ": it exists and is not a folder");
    prepareOutputLocation(names_.folder + "/");
    staging_ = temporarySibling(names_.shown());
    std::error_code error;
    fs::create_directories(staging_, error);
    if (error)
        throw std::runtime_error("cannot write " + names_.shown() + ": " + error.message());
}

std::string PngSequenceWriter::destination() const {
    return names_.replaceEarlierFrames ? names_.folder + "/" : names_.shown();
}

void PngSequenceWriter::write(hostkit::Image& frame, long index) {
    // Works on the caller's frame in place, so the frame holds straight alpha after this call.
    hostkit::unpremultiplyAlpha(frame);
    const std::string name = names_.fileName(names_.startNumber + index);
    writePng(staging_ + "/" + name, frame, (fs::path(names_.folder) / name).string());
    written_.push_back(name);
}

void PngSequenceWriter::finish() {
    std::error_code error;
    fs::create_directories(names_.folder, error);
    // Earlier frames must go before the new ones arrive, since the new names match the same
    // expression and would be deleted too. The pattern form skips this and replaces only files
    // whose names it writes again.
    if (names_.replaceEarlierFrames)
        for (const std::string& earlier : names_.existingFiles())
            fs::remove(earlier, error);
    for (const std::string& name : written_) {
        // A rename works only within one file system, so the staging folder has to be on the same
        // one as the target. A failure throws before the clean-up below, which leaves the staging
        // folder to abandon().
        fs::rename(fs::path(staging_) / name, fs::path(names_.folder) / name, error);
        if (error)
            throw std::runtime_error("cannot write " + (fs::path(names_.folder) / name).string() + ": " +
                                     error.message());
    }
    removeQuietly(staging_);
}

void PngSequenceWriter::abandon() {
    removeQuietly(staging_);
}

}  // namespace tevhost
