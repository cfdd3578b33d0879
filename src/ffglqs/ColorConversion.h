#pragma once

#include <array>

namespace ffglqs {

// Hue, saturation and value in 0..1 to red, green and blue.
std::array<float, 3> hsvToRgb(float h, float s, float v);

}  // namespace ffglqs
