#pragma once
// The size limits of a GL context that decide which viewports an instance can
// serve: every target the pipeline sizes from a viewport must fit in a
// texture, and every pass must be able to set a viewport that covers it.
// Read once, when an instance gets its context; no frame asks GL again.

#include <cstdint>

#include <GL/glew.h>

namespace ffglex {

struct ContextLimits {
    int32_t maxTextureSize = 0;
    int32_t maxViewportWidth = 0;
    int32_t maxViewportHeight = 0;

    // Reads GL_MAX_TEXTURE_SIZE and GL_MAX_VIEWPORT_DIMS of the current
    // context (queries that raise no GL error).
    static ContextLimits query();

    bool known() const { return maxTextureSize > 0 && maxViewportWidth > 0 && maxViewportHeight > 0; }

    // Whether a viewport of width x height fits: each side at most the
    // texture limit and the viewport limit. A side of 0 fits (it is sized as
    // 1). Unknown limits fit nothing.
    bool accepts(uint32_t width, uint32_t height) const;
};

}  // namespace ffglex
