/*
 * Reads a framebuffer into floats, measures with violation how far each pixel lies outside the
 * premultiplied range, and describes the worst. Both formats share that measure: bytes are scaled
 * to 0..1 first, and only the tolerance differs.
 */
#include "tools/fuzz/PixelCheck.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace fuzz {
namespace {

// How far a pixel is from valid; 0 when valid, infinity for NaN or infinity.
float violation(const float p[4])
{
    float worst = 0.0f;
    for (int c = 0; c < 4; ++c) {
        // Has to come before the comparisons, because a NaN compares false with everything and
        // could slip through std::max.
        if (!std::isfinite(p[c]))
            return INFINITY;
        worst = std::max({worst, -p[c], p[c] - 1.0f});
    }
    // For (0.5, 0.2, 0.2, 0.4) every channel is in range, but red exceeds alpha, so the result is
    // about 0.1.
    for (int c = 0; c < 3; ++c)
        worst = std::max(worst, p[c] - p[3]);
    return worst;
}

}  // namespace

std::string checkPremultipliedPixels(uint32_t framebuffer, uint32_t width, uint32_t height, PixelFormat format)
{
    const size_t count = static_cast<size_t>(width) * height;
    std::vector<float> pixels(count * 4);
    // No buffer may be bound to GL_PIXEL_PACK_BUFFER here, or GL would take the pointers below as
    // offsets into it.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (format == PixelFormat::Unorm8) {
        std::vector<uint8_t> bytes(count * 4);
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                     bytes.data());
        // 8-bit values compare exactly as their integers.
        std::transform(bytes.begin(), bytes.end(), pixels.begin(), [](uint8_t b) { return static_cast<float>(b); });
    } else {
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_FLOAT,
                     pixels.data());
    }
    // 4 is GL's initial value; a different setting made by the caller is not brought back.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    // Zero tolerance works for bytes because dividing by the same 255 keeps their order and 255 /
    // 255 is exactly 1. A red of 128 over an alpha of 127 gives about 0.004 and is reported.
    const float tolerance = format == PixelFormat::Unorm8 ? 0.0f : kFloatTolerance;
    const float scale = format == PixelFormat::Unorm8 ? 255.0f : 1.0f;
    size_t invalid = 0, worstIndex = 0;
    float worst = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        float p[4];
        for (int c = 0; c < 4; ++c)
            p[c] = pixels[i * 4 + c] / scale;
        const float v = violation(p);
        if (v > tolerance) {
            ++invalid;
            // Of equal finite violations the first stays, while a later non-finite pixel replaces
            // an earlier one.
            if (v > worst || std::isinf(v)) {
                worst = v;
                worstIndex = i;
            }
        }
    }
    if (invalid == 0)
        return {};
    // These are the values before scaling, hence the "of 255" note for bytes.
    const float* p = &pixels[worstIndex * 4];
    char text[256];
    std::snprintf(text, sizeof text,
                  "%zu of %zu pixels are not valid premultiplied colour; worst at (%zu, %zu): RGBA %g, %g, %g, %g%s",
                  invalid, count, worstIndex % width, worstIndex / width, static_cast<double>(p[0]),
                  static_cast<double>(p[1]), static_cast<double>(p[2]), static_cast<double>(p[3]),
                  format == PixelFormat::Unorm8 ? " (of 255)" : "");
    return text;
}

}  // namespace fuzz
