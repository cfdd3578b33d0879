#pragma once
// The built-in input of tevhost: a dancing figure drawn on the GPU over
// transparency, so that an effect's mask, motion, inertia and debris stages
// have a moving, alpha-matted subject with colour and texture to act on.
//
// The figure is made of soft-edged limbs with gradients, a striped shirt,
// checked trousers and hair; it dances back and forth across the frame with
// its soft shadow, while a striped ball bounces around it. Everything is a
// function of the host time, so a render is repeatable frame by frame.
// Colours are premultiplied, as an FFGL input is.

#include "hostkit/HostFramebuffer.h"
#include "tools/tevhost/GLProgram.h"
#include "tools/tevhost/InputFeed.h"

namespace tevhost {

class DemoScene : public InputFeed {
public:
    // offsetSeconds shifts the scene's time against host time (a seek).
    DemoScene(int width, int height, double offsetSeconds = 0.0)
        : width_(width), height_(height), offset_(offsetSeconds) {}

    void create() override;
    bool advance(int frameIndex, double hostTime) override;
    hostkit::ffgl::FFGLTextureStruct texture() const override { return target_.ffglTexture(); }
    void release() override;

    int frameCount() const override { return -1; }
    int width() const override { return width_; }
    int height() const override { return height_; }

private:
    int width_;
    int height_;
    double offset_;
    GLProgram program_;
    hostkit::HostFramebuffer target_;
};

}  // namespace tevhost
