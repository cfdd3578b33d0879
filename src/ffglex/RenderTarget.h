#pragma once
// An off-screen target: one framebuffer with one 2D colour texture (linear
// filtering, clamp to edge, no mipmaps, no depth). Released only by release().

#include <GL/glew.h>

#include "host/FFGL.h"

namespace ffglex {

class RenderTarget {
public:
    // False on a target that already exists, when GL hands out no name, or
    // when the framebuffer is incomplete (size 0, too large, format not
    // renderable); the target is then left reset and the previous
    // framebuffer bindings are intact.
    bool create(GLuint width, GLuint height, GLenum internalFormat);
    void release();

    bool isPresent() const { return framebuffer != 0; }
    GLuint framebufferId() const { return framebuffer; }
    GLuint textureId() const { return colorTexture; }
    GLuint getWidth() const { return width; }
    GLuint getHeight() const { return height; }
    GLenum getInternalFormat() const { return internalFormat; }

    void setViewport() const;

    // Lets the target stand in for a host input texture (its maxUV is 1, 1).
    FFGLTextureStruct textureInfo() const;

private:
    GLuint width = 0;
    GLuint height = 0;
    GLenum internalFormat = 0;
    GLuint framebuffer = 0;
    GLuint colorTexture = 0;
};

}  // namespace ffglex
