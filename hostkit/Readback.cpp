/*
 * Copies a framebuffer's or texture's pixels straight into a new Image, blocking until GL has
 * delivered them. Both functions set the pack state they depend on first, and only readFramebuffer
 * can flip the rows.
 */
#include "hostkit/Readback.h"

#include "hostkit/GLApi.h"
#include "hostkit/PixelOps.h"

namespace hostkit {

Image readFramebuffer(uint32_t framebuffer, int width, int height, RowOrder order) {
    Image image(width, height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // With a pack buffer bound, GL would take the pointer below as an offset into that buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Alignment 1 and row length 0 give tightly packed rows, as Image expects.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (order == RowOrder::TopDown)
        flipRows(image);
    return image;
}

Image readTexture(uint32_t texture, int width, int height) {
    Image image(width, height);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return image;
}

}  // namespace hostkit
