#pragma once
// The full-screen quad every pass draws: two triangles over clip space,
// attribute 0 the position (vec3, w = 1), attribute 1 the texture coordinate
// with v = 1 at the top edge.

#include <GL/glew.h>

namespace ffglex {

class ScreenQuad {
public:
    bool initialise();
    // Draws with whatever program, textures, framebuffer and viewport are
    // current; draws nothing when not initialised.
    void draw() const;
    // The quad `instances` times in one draw, for a vertex shader that places
    // each instance by gl_InstanceID.
    void drawInstanced(GLsizei instances) const;
    void release();

    bool isReady() const { return vertexArray != 0 && vertexBuffer != 0; }

private:
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
};

}  // namespace ffglex
