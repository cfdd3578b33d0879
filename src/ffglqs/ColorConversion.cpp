/*
 * Converts a colour by cutting the hue circle into six sectors, in each of which one channel
 * equals v, one equals p and the third is interpolated.
 */
#include "ffglqs/ColorConversion.h"

#include <cmath>

namespace ffglqs {

std::array<float, 3> hsvToRgb(float h, float s, float v)
{
    if (s == 0.0f)
        return {v, v, v};
    // Hue 0.5 gives h6 = 3 and f = 0; with s = v = 1 the result is {0, 1, 1}.
    const float h6 = h * 6.0f;
    const float sector = std::floor(h6);
    const float f = h6 - sector;
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    if (sector == 0.0f)
        return {v, t, p};
    if (sector == 1.0f)
        return {q, v, p};
    if (sector == 2.0f)
        return {p, v, t};
    if (sector == 3.0f)
        return {p, q, v};
    if (sector == 4.0f)
        return {t, p, v};
    return {v, p, q};
}

}  // namespace ffglqs
