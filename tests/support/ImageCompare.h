#pragma once
// Picture comparison for rendering tests: a per-channel maximum, a mean error
// and the share of pixels within a tolerance. On failure the actual, expected
// and difference pictures are written next to the test binary for a person to
// look at. Include from one translation unit per test executable.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8
#include <stb/stb_image_write.h>

namespace testing_support {

struct ImageDifference {
    int maxChannelError = 0;
    double meanError = 0.0;      // per channel, in 0..255 units
    double shareWithin = 1.0;    // pixels whose every channel is within the tolerance
};

// Both pictures are RGBA8 with GL's bottom-up rows.
inline ImageDifference compareImages(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                     int width, int height, int tolerance)
{
    ImageDifference d;
    size_t within = 0;
    double sum = 0.0;
    const size_t pixels = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 4; ++c) {
            const int e = std::abs(int(actual[i * 4 + c]) - int(expected[i * 4 + c]));
            worst = std::max(worst, e);
            sum += e;
        }
        d.maxChannelError = std::max(d.maxChannelError, worst);
        within += worst <= tolerance;
    }
    d.meanError = sum / (pixels * 4.0);
    d.shareWithin = pixels ? double(within) / pixels : 1.0;
    return d;
}

inline void writeComparisonPictures(const std::string& stem, const std::vector<uint8_t>& actual,
                                    const std::vector<uint8_t>& expected, int width, int height)
{
    std::vector<uint8_t> difference(actual.size());
    for (size_t i = 0; i < actual.size(); ++i)
        difference[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(std::min(255, 8 * std::abs(int(actual[i]) - int(expected[i]))));
    stbi_flip_vertically_on_write(1);
    stbi_write_png((stem + "-actual.png").c_str(), width, height, 4, actual.data(), width * 4);
    stbi_write_png((stem + "-expected.png").c_str(), width, height, 4, expected.data(), width * 4);
    stbi_write_png((stem + "-difference.png").c_str(), width, height, 4, difference.data(), width * 4);
}

}  // namespace testing_support
