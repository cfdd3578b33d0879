#pragma once
// The size of the low-resolution field targets for a plug-in viewport. Plain
// arithmetic, kept apart from the pipeline so it can be checked without a GL
// context.

#include <cstdint>

namespace fx {

// Every field target is this many texels wide.
inline constexpr int32_t kFieldWidth = 480;

// A tall viewport gets at most this many field rows per field column width:
// beyond an aspect of 1:4 more rows only cost memory and time (a 64 x 2184
// viewport would otherwise ask for twelve 480 x 16380 half-float targets).
inline constexpr int32_t kMaxFieldAspect = 4;

// round(480 x height / width) in double, halves away from zero, with width
// and height of 0 read as 1; at least 16, at most 480 x kMaxFieldAspect and
// never above `maxTextureSize` (the context's limit; 0 when unknown). Defined
// for every 32-bit viewport size: the bounds apply before anything becomes
// an integer.
int32_t fieldHeightFor(uint32_t viewportWidth, uint32_t viewportHeight, int32_t maxTextureSize);

}  // namespace fx
