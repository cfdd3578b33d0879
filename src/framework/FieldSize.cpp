/*
 * Turns a viewport's aspect into the row count of the field targets: 1920 x 1080 gives 270 rows,
 * while 64 x 2184 stops at 1920.
 */
#include "framework/FieldSize.h"

#include <algorithm>
#include <cmath>

namespace fx {

int32_t fieldHeightFor(uint32_t viewportWidth, uint32_t viewportHeight, int32_t maxTextureSize)
{
    const double width = std::max(1.0, static_cast<double>(viewportWidth));
    const double height = std::max(1.0, static_cast<double>(viewportHeight));
    double ceiling = static_cast<double>(kFieldWidth) * kMaxFieldAspect;
    if (maxTextureSize > 0)
        ceiling = std::min(ceiling, static_cast<double>(maxTextureSize));
    // The inner max keeps the upper bound from falling below 16, since std::clamp is undefined
    // when its bounds cross.
    const double rows = std::clamp(static_cast<double>(kFieldWidth) * height / width, 16.0, std::max(16.0, ceiling));
    return static_cast<int32_t>(std::round(rows));
}

}  // namespace fx
