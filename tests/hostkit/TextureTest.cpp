/*
 * Checks the way of a picture through GL: uploaded into a Texture, then fetched with readTexture,
 * through a framebuffer or through a ReadbackRing. The fixture keeps a context current during the
 * test body, and the bodies end by releasing their GL objects while it still exists. The round
 * trips that compare whole pictures turn premultiplying off, since it loses colour; the default
 * options premultiply and have a test of their own.
 */
#include "hostkit/GLApi.h"
#include "hostkit/GLContext.h"
#include "hostkit/HostFramebuffer.h"
#include "hostkit/Readback.h"
#include "hostkit/ReadbackRing.h"
#include "hostkit/Texture.h"

#include <gtest/gtest.h>

namespace {

using hostkit::Image;
using hostkit::RowOrder;
using hostkit::Texture;

class TextureTest : public ::testing::Test {
protected:
    void SetUp() override { context.makeCurrent(); }
    // GoogleTest builds a new fixture object for each test, so no GL state carries over from one
    // to the next.
    hostkit::GLContext context;
};

// A picture whose every pixel is different, with a few alpha levels.
Image patternedImage(int width, int height) {
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.pixel(x, y);
            // The largest pictures asked for here are 7 wide and 5 high, so red and green both
            // stop at 120 and no value wraps.
            p[0] = static_cast<uint8_t>(x * 20);
            p[1] = static_cast<uint8_t>(y * 30);
            p[2] = static_cast<uint8_t>(200 - x - y);
            // Alpha cycles through 255, 128 and 0 along x + y. Pixel (1, 1) has alpha 0 but red
            // 20, which a premultiplying upload would turn to 0.
            p[3] = static_cast<uint8_t>((x + y) % 3 == 0 ? 255 : (x + y) % 3 == 1 ? 128 : 0);
        }
    return image;
}

TEST_F(TextureTest, StraightUploadRoundTripsWithRowsFlippedIntoGLOrder) {
    const Image source = patternedImage(6, 5);
    Texture texture;
    texture.allocate(6, 5);
    texture.upload(source, Texture::UploadOptions{.premultiply = false, .topDownRows = true});
    Image stored = hostkit::readTexture(texture.name(), 6, 5);
    // Stored bottom-up: GL row 0 holds the picture's last row.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(stored.pixel(x, 4 - y)[c], source.pixel(x, y)[c]) << x << "," << y << " channel " << c;
    texture.release();
}

TEST_F(TextureTest, UploadPremultipliesStraightColour) {
    Image source(1, 1);
    source.pixels = {200, 100, 50, 128};
    Texture texture;
    texture.allocate(1, 1);
    texture.upload(source);
    Image stored = hostkit::readTexture(texture.name(), 1, 1);
    EXPECT_EQ(stored.pixels[0], 100);  // 200 * 128 / 255 = 100.4
    EXPECT_EQ(stored.pixels[1], 50);
    EXPECT_EQ(stored.pixels[2], 25);
    EXPECT_EQ(stored.pixels[3], 128);
    texture.release();
}

TEST_F(TextureTest, PictureSmallerThanTheTextureIsPaddedWithTransparentBlack) {
    Image source(10, 6);
    for (size_t i = 0; i < source.pixels.size(); ++i)
        source.pixels[i] = 255;
    Texture texture;
    texture.allocate(16, 8);
    texture.upload(source);
    // Width and Height give the picture, the Hardware pair the whole texture, so texture
    // coordinates up to 10 / 16 and 6 / 8 cover the picture without its padding.
    const hostkit::ffgl::FFGLTextureStruct described = texture.ffglTexture();
    EXPECT_EQ(described.Width, 10u);
    EXPECT_EQ(described.Height, 6u);
    EXPECT_EQ(described.HardwareWidth, 16u);
    EXPECT_EQ(described.HardwareHeight, 8u);
    EXPECT_EQ(described.Handle, texture.name());

    Image stored = hostkit::readTexture(texture.name(), 16, 8);
    // (9, 5) is the far corner of the 10 by 6 picture; (10, 0) and (0, 6) are the first texels
    // beyond its columns and rows.
    EXPECT_EQ(stored.pixel(9, 5)[3], 255);
    EXPECT_EQ(stored.pixel(0, 0)[0], 255);
    EXPECT_EQ(stored.pixel(10, 0)[3], 0);
    EXPECT_EQ(stored.pixel(0, 6)[3], 0);
    EXPECT_EQ(stored.pixel(15, 7)[0], 0);

    // A smaller picture afterwards leaves no trace of the larger one.
    Image smaller(4, 4);
    smaller.pixels.assign(smaller.pixels.size(), 255);
    texture.upload(smaller);
    stored = hostkit::readTexture(texture.name(), 16, 8);
    EXPECT_EQ(stored.pixel(3, 3)[3], 255);
    // (5, 5) lay inside the earlier picture, so it is 0 only if the second upload overwrote what
    // the first one left.
    EXPECT_EQ(stored.pixel(5, 5)[3], 0);
    texture.release();
}

TEST_F(TextureTest, PictureLargerThanTheTextureIsRefused) {
    Texture texture;
    texture.allocate(4, 4);
    // One column too wide is enough to be refused, although the height fits.
    Image source(5, 4);
    EXPECT_THROW(texture.upload(source), std::invalid_argument);
    texture.release();
}

// Draws a texture into a framebuffer by blitting from a second framebuffer.
void copyTextureInto(const Texture& texture, const hostkit::HostFramebuffer& target) {
    GLuint source = 0;
    glGenFramebuffers(1, &source);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.name(), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer());
    // The blit reads from the read binding and writes to the draw binding, which is why the two
    // are bound separately. With equal sizes, as in the test below, GL_NEAREST copies each texel
    // to one pixel unchanged.
    glBlitFramebuffer(0, 0, texture.width(), texture.height(), 0, 0, target.width(), target.height(),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // GL_FRAMEBUFFER resets the read and the draw binding together.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &source);
}

TEST_F(TextureTest, FramebufferReadbackRestoresTopDownRows) {
    const Image source = patternedImage(7, 3);
    Texture texture;
    texture.allocate(7, 3);
    texture.upload(source, Texture::UploadOptions{.premultiply = false, .topDownRows = true});
    hostkit::HostFramebuffer target;
    target.create(7, 3);
    copyTextureInto(texture, target);
    // The upload flipped the rows into GL order and the blit kept them so; TopDown flips them
    // back, and the bytes can be compared directly.
    const Image back = hostkit::readFramebuffer(target.framebuffer(), 7, 3, RowOrder::TopDown);
    EXPECT_EQ(back.pixels, source.pixels);
    texture.release();
    target.release();
}

TEST_F(TextureTest, ReadbackRingDeliversFramesInOrderWithTheirTags) {
    hostkit::HostFramebuffer target;
    target.create(5, 4);
    hostkit::ReadbackRing ring;
    ring.create(5, 4, 3);
    Image frame;
    std::vector<uint64_t> tags;
    std::vector<uint8_t> reds;
    for (uint64_t i = 0; i < 7; ++i) {
        // A full ring must hand over its oldest frame before the next start.
        if (ring.full()) {
            tags.push_back(ring.finish(frame, RowOrder::TopDown));
            reds.push_back(frame.pixel(2, 1)[0]);
        }
        // Red is stored as i * 30, at most 6 * 30 = 180, so the byte tells which frame it came
        // from.
        target.clear(static_cast<float>(i) * 30.0f / 255.0f, 0.0f, 0.0f, 1.0f);
        // The next turn clears the same framebuffer, so the ring must deliver the colour from the
        // time of start, not of finish.
        ring.start(target.framebuffer(), 100 + i);
    }
    // Fetches the frames still waiting after the last start; without this fewer than 7 tags would
    // arrive.
    while (!ring.empty()) {
        tags.push_back(ring.finish(frame, RowOrder::TopDown));
        reds.push_back(frame.pixel(2, 1)[0]);
    }
    ASSERT_EQ(tags.size(), 7u);
    for (uint64_t i = 0; i < 7; ++i) {
        EXPECT_EQ(tags[i], 100 + i);
        EXPECT_EQ(reds[i], i * 30);
    }
    EXPECT_EQ(frame.width, 5);
    EXPECT_EQ(frame.height, 4);
    ring.release();
    target.release();
}

}  // namespace
