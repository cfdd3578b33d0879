/*
 * Queries the current GL context into an ordered list of named integer vectors and compares two
 * such lists entry by entry. capture appends its entries in a fixed order, and float state goes in
 * as bit patterns so that one value type serves everything. differencesFrom pairs entries by
 * position, not by name, so both snapshots need the same number of recorded texture units, as two
 * from one context have. While reading, capture moves the active texture unit and puts it back
 * afterwards.
 */
#include "tools/fuzz/GLStateSnapshot.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace fuzz {
namespace {

// GL decides from the name how many integers it writes, so the buffer has room for four, the
// largest count asked for here, and count only picks how many are kept. A count above 4 would read
// past the array.
std::vector<int64_t> integers(GLenum name, int count)
{
    GLint values[4] = {0, 0, 0, 0};
    glGetIntegerv(name, values);
    return std::vector<int64_t>(values, values + count);
}

// Comparing bits makes the check exact: 1.0 is kept as 1065353216, and 0.0 and -0.0 count as
// different. The same raw numbers appear in the difference text.
std::vector<int64_t> floatsAsBits(GLenum name, int count)
{
    GLfloat values[4] = {0, 0, 0, 0};
    glGetFloatv(name, values);
    std::vector<int64_t> bits;
    for (int i = 0; i < count; ++i) {
        uint32_t word = 0;
        static_assert(sizeof word == sizeof values[i]);
        std::memcpy(&word, &values[i], sizeof word);
        bits.push_back(word);
    }
    return bits;
}

std::string valuesText(const std::vector<int64_t>& values)
{
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += ",";
        text += std::to_string(values[i]);
    }
    return text;
}

}  // namespace

void GLStateSnapshot::add(std::string name, std::vector<int64_t> values)
{
    entries.push_back(Entry{std::move(name), std::move(values)});
}

GLStateSnapshot GLStateSnapshot::capture()
{
    GLStateSnapshot s;
    s.add("GL_DRAW_FRAMEBUFFER_BINDING", integers(GL_DRAW_FRAMEBUFFER_BINDING, 1));
    s.add("GL_READ_FRAMEBUFFER_BINDING", integers(GL_READ_FRAMEBUFFER_BINDING, 1));
    s.add("GL_RENDERBUFFER_BINDING", integers(GL_RENDERBUFFER_BINDING, 1));
    s.add("GL_VIEWPORT", integers(GL_VIEWPORT, 4));
    s.add("GL_SCISSOR_BOX", integers(GL_SCISSOR_BOX, 4));
    s.add("GL_CURRENT_PROGRAM", integers(GL_CURRENT_PROGRAM, 1));
    s.add("GL_PROGRAM_PIPELINE_BINDING", integers(GL_PROGRAM_PIPELINE_BINDING, 1));
    s.add("GL_VERTEX_ARRAY_BINDING", integers(GL_VERTEX_ARRAY_BINDING, 1));
    s.add("GL_ARRAY_BUFFER_BINDING", integers(GL_ARRAY_BUFFER_BINDING, 1));
    s.add("GL_UNIFORM_BUFFER_BINDING", integers(GL_UNIFORM_BUFFER_BINDING, 1));
    s.add("GL_PIXEL_PACK_BUFFER_BINDING", integers(GL_PIXEL_PACK_BUFFER_BINDING, 1));
    s.add("GL_PIXEL_UNPACK_BUFFER_BINDING", integers(GL_PIXEL_UNPACK_BUFFER_BINDING, 1));
    s.add("GL_TRANSFORM_FEEDBACK_BINDING", integers(GL_TRANSFORM_FEEDBACK_BINDING, 1));
    // Read before the loop below starts switching units, so the entry holds the host's or the
    // plug-in's choice and not the loop's.
    s.add("GL_ACTIVE_TEXTURE", integers(GL_ACTIVE_TEXTURE, 1));

    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Texture and sampler bindings belong to a unit and are read through the active one, so each
    // unit has to be selected first. At most 32 are visited: with 48 units, 0 to 31 are recorded.
    for (GLint unit = 0; unit < std::min(units, 32); ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        const std::string suffix = " unit " + std::to_string(unit);
        s.add("GL_TEXTURE_BINDING_2D" + suffix, integers(GL_TEXTURE_BINDING_2D, 1));
        s.add("GL_SAMPLER_BINDING" + suffix, integers(GL_SAMPLER_BINDING, 1));
    }
    // Without this the snapshot itself would leave the last visited unit active and disturb the
    // state it is meant to observe.
    glActiveTexture(static_cast<GLenum>(active));

    for (const auto& [name, cap] : std::initializer_list<std::pair<const char*, GLenum>>{
             {"GL_BLEND", GL_BLEND},
             {"GL_DEPTH_TEST", GL_DEPTH_TEST},
             {"GL_STENCIL_TEST", GL_STENCIL_TEST},
             {"GL_SCISSOR_TEST", GL_SCISSOR_TEST},
             {"GL_CULL_FACE", GL_CULL_FACE},
             {"GL_DITHER", GL_DITHER},
             {"GL_FRAMEBUFFER_SRGB", GL_FRAMEBUFFER_SRGB},
             {"GL_RASTERIZER_DISCARD", GL_RASTERIZER_DISCARD},
             {"GL_COLOR_LOGIC_OP", GL_COLOR_LOGIC_OP},
             {"GL_SAMPLE_ALPHA_TO_COVERAGE", GL_SAMPLE_ALPHA_TO_COVERAGE},
             {"GL_PROGRAM_POINT_SIZE", GL_PROGRAM_POINT_SIZE},
         })
        s.add(name, {glIsEnabled(cap)});
    s.add("GL_BLEND_SRC_RGB", integers(GL_BLEND_SRC_RGB, 1));
    s.add("GL_BLEND_DST_RGB", integers(GL_BLEND_DST_RGB, 1));
    s.add("GL_BLEND_SRC_ALPHA", integers(GL_BLEND_SRC_ALPHA, 1));
    s.add("GL_BLEND_DST_ALPHA", integers(GL_BLEND_DST_ALPHA, 1));
    s.add("GL_BLEND_EQUATION_RGB", integers(GL_BLEND_EQUATION_RGB, 1));
    s.add("GL_BLEND_EQUATION_ALPHA", integers(GL_BLEND_EQUATION_ALPHA, 1));
    s.add("GL_COLOR_WRITEMASK", integers(GL_COLOR_WRITEMASK, 4));
    s.add("GL_DEPTH_WRITEMASK", integers(GL_DEPTH_WRITEMASK, 1));
    s.add("GL_COLOR_CLEAR_VALUE", floatsAsBits(GL_COLOR_CLEAR_VALUE, 4));
    s.add("GL_UNPACK_ALIGNMENT", integers(GL_UNPACK_ALIGNMENT, 1));
    s.add("GL_PACK_ALIGNMENT", integers(GL_PACK_ALIGNMENT, 1));
    s.add("GL_UNPACK_ROW_LENGTH", integers(GL_UNPACK_ROW_LENGTH, 1));
    s.add("GL_POLYGON_MODE", integers(GL_POLYGON_MODE, 2));
    return s;
}

std::string GLStateSnapshot::differencesFrom(const GLStateSnapshot& before) const
{
    std::string text;
    // Stops at the shorter list, so surplus entries of a longer one are not reported.
    for (size_t i = 0; i < entries.size() && i < before.entries.size(); ++i) {
        // A changed viewport reads "GL_VIEWPORT was 0,0,640,480, is 0,0,320,240".
        if (entries[i].values != before.entries[i].values)
            text += entries[i].name + " was " + valuesText(before.entries[i].values) + ", is " +
                    valuesText(entries[i].values) + "\n";
    }
    return text;
}

}  // namespace fuzz
