#pragma once
// Reads a host framebuffer back and checks that every pixel is a valid
// premultiplied colour: finite, every channel within 0..1 and no colour
// channel above alpha. 8-bit targets are compared exactly; float targets
// allow a rounding error of kFloatTolerance.

#include <cstdint>
#include <string>

namespace fuzz {

inline constexpr float kFloatTolerance = 1e-5f;

enum class PixelFormat { Unorm8, Float };

// Reads width x height pixels at (0, 0) of colour attachment 0 of
// `framebuffer` and answers a description of the worst invalid pixel and the
// number of invalid ones, or an empty text when all are valid. Leaves the read
// framebuffer binding at `framebuffer`.
std::string checkPremultipliedPixels(uint32_t framebuffer, uint32_t width, uint32_t height, PixelFormat format);

}  // namespace fuzz
