#pragma once
// Numbered PNG files with straight alpha, named either by tevhost
// (frame_00000.png, frame_00001.png, ... in a folder) or by a printf-style
// pattern such as "out/%04d.png" (numbered from --start-number, 1 by
// default as in ffmpeg). They are written into a hidden staging folder and
// moved into place at the end, so that an unfinished render leaves nothing
// that looks complete. A folder render also removes the numbered frames an
// earlier render left there, so the folder holds exactly this render.

#include "tools/tevhost/FrameWriter.h"

#include <regex>
#include <string>
#include <vector>

namespace tevhost {

class PngSequenceWriter : public FrameWriter {
public:
    struct Names {
        std::string folder;       // without a trailing slash
        std::string filePattern;  // printf-style, one integer conversion
        long startNumber = 0;
        bool replaceEarlierFrames = false;  // the folder form

        // A folder of frame_NNNNN.png from 0.
        static Names inFolder(const std::string& folder);
        // A pattern such as "out/%04d.png".
        static Names fromPattern(const std::string& pattern, long startNumber);

        std::string fileName(long number) const;
        // Matches the names this sequence writes, whatever the number.
        std::regex nameMatcher() const;
        // Existing files in the folder that this sequence would replace.
        std::vector<std::string> existingFiles() const;
        // The path of the pattern, for messages and temporary names.
        std::string shown() const;
    };

    // Checks that the folder can be made; throws std::runtime_error if not.
    explicit PngSequenceWriter(Names names);

    void write(hostkit::Image& frame, long index) override;
    void finish() override;
    void abandon() override;
    std::string destination() const override;
    std::string report() const override { return "PNG"; }

private:
    Names names_;
    std::string staging_;
    std::vector<std::string> written_;
};

}  // namespace tevhost
