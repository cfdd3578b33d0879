/*
 * Copies the context's size limits into a plain value and checks viewport sizes against that copy.
 */
#include "ffglex/ContextLimits.h"

#include <algorithm>

namespace ffglex {

ContextLimits ContextLimits::query()
{
    GLint textureSize = 0;
    GLint viewportDims[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSize);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewportDims);
    return ContextLimits{textureSize, viewportDims[0], viewportDims[1]};
}

bool ContextLimits::accepts(uint32_t width, uint32_t height) const
{
    // Past this test the limits are positive, so the casts to unsigned below cannot turn a
    // negative limit into a huge one.
    if (!known())
        return false;
    const auto largest = [&](int32_t viewportLimit) {
        // The smaller limit wins: texture 16384 and viewport 8192 allow 8192.
        return static_cast<uint32_t>(std::min(maxTextureSize, viewportLimit));
    };
    return width <= largest(maxViewportWidth) && height <= largest(maxViewportHeight);
}

}  // namespace ffglex
