#include "ffglex/ScreenQuad.h"

#include <cstdint>

namespace ffglex {

namespace {

// u, v, then x, y, z per vertex.
constexpr float kQuadVertices[6][5] = {
    {0.0f, 1.0f, -1.0f, 1.0f, 0.0f},  {1.0f, 1.0f, 1.0f, 1.0f, 0.0f},  {0.0f, 0.0f, -1.0f, -1.0f, 0.0f},
    {0.0f, 0.0f, -1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f},  {1.0f, 0.0f, 1.0f, -1.0f, 0.0f},
};
static_assert(sizeof kQuadVertices == 120);

// The same two triangles as a strip of the four distinct corners (top left,
// top right, bottom left, bottom right), for the instanced draws: the vertex
// shader then runs four times per instance instead of six.
constexpr GLubyte kStripIndices[4] = {0, 1, 2, 5};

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
    glGenBuffers(1, &indexBuffer);
    if (vertexArray == 0 || vertexBuffer == 0 || indexBuffer == 0) {
        release();
        return false;
    }

    VertexArrayUnbind unbind{true};
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuadVertices, kQuadVertices, GL_STATIC_DRAW);
    // Part of the vertex array's state.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kStripIndices, kStripIndices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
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
    if (!isReady() || instances <= 0)
        return;
    VertexArrayUnbind unbind;
    glBindVertexArray(vertexArray);
    glDrawElementsInstanced(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_BYTE, nullptr, instances);
}

void ScreenQuad::release()
{
    glDeleteBuffers(1, &vertexBuffer);
    vertexBuffer = 0;
    glDeleteBuffers(1, &indexBuffer);
    indexBuffer = 0;
    glDeleteVertexArrays(1, &vertexArray);
    vertexArray = 0;
}

}  // namespace ffglex
