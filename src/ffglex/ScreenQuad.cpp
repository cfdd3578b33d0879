#include "ffglex/ScreenQuad.h"

#include <cstdint>

namespace ffglex {

namespace {

// u, v, then x, y, z per vertex: the two triangles, then the same two as a
// strip of the four corners (top left, top right, bottom left, bottom
// right) for the instanced draws, whose vertex shader then runs four times
// per instance instead of six.
constexpr float kQuadVertices[10][5] = {
    {0.0f, 1.0f, -1.0f, 1.0f, 0.0f},  {1.0f, 1.0f, 1.0f, 1.0f, 0.0f},   {0.0f, 0.0f, -1.0f, -1.0f, 0.0f},
    {0.0f, 0.0f, -1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f},   {1.0f, 0.0f, 1.0f, -1.0f, 0.0f},
    {0.0f, 1.0f, -1.0f, 1.0f, 0.0f},  {1.0f, 1.0f, 1.0f, 1.0f, 0.0f},   {0.0f, 0.0f, -1.0f, -1.0f, 0.0f},
    {1.0f, 0.0f, 1.0f, -1.0f, 0.0f},
};
static_assert(sizeof kQuadVertices == 200);
constexpr GLint kStripFirst = 6;

constexpr GLsizei kStride = 5 * sizeof(float);

const void* byteOffset(uintptr_t offset)
{
    return reinterpret_cast<const void*>(offset);
}

// Unbinds the vertex array (and the array buffer) on every way out.
struct VertexArrayUnbind {
    bool buffer = false;
    ~VertexArrayUnbind()
    {
        if (buffer)
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
    }
};

}  // namespace

bool ScreenQuad::initialise()
{
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &vertexBuffer);
    // One of the two names may be valid here; GL ignores a 0 in the delete calls, so both can be
    // passed.
    if (vertexArray == 0 || vertexBuffer == 0) {
        glDeleteBuffers(1, &vertexBuffer);
        glDeleteVertexArrays(1, &vertexArray);
        vertexArray = 0;
        vertexBuffer = 0;
        return false;
    }

    // The vertex array has already recorded the buffer for each attribute, so unbinding both at
    // the end loses nothing.
    VertexArrayUnbind unbind{true};
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuadVertices, kQuadVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // The position follows u and v, so it starts at byte 8 of each 20-byte vertex.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, byteOffset(2 * sizeof(float)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, byteOffset(0));
    return true;
}

void ScreenQuad::draw() const
{
    if (vertexArray == 0 || vertexBuffer == 0)
        return;
    VertexArrayUnbind unbind;
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void ScreenQuad::drawInstanced(GLsizei instances) const
{
    if (vertexArray == 0 || vertexBuffer == 0 || instances <= 0)
        return;
    VertexArrayUnbind unbind;
    glBindVertexArray(vertexArray);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, kStripFirst, 4, instances);
}

void ScreenQuad::release()
{
    glDeleteBuffers(1, &vertexBuffer);
    vertexBuffer = 0;
    glDeleteVertexArrays(1, &vertexArray);
    vertexArray = 0;
}

}  // namespace ffglex
