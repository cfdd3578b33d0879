#pragma once
// An input fed from a FrameReader: each new picture is premultiplied and
// uploaded into one reused texture. A still picture is uploaded once.

#include "hostkit/Texture.h"
#include "tools/tevhost/FrameReader.h"
#include "tools/tevhost/InputFeed.h"

#include <memory>

namespace tevhost {

class UploadedFeed : public InputFeed {
public:
    // With powerOfTwo the texture is allocated at the next powers of two, as
    // some hosts do, and the picture occupies only part of it.
    UploadedFeed(std::unique_ptr<FrameReader> reader, bool powerOfTwo);

    void create() override;
    bool advance(int frameIndex, double hostTime) override;
    hostkit::ffgl::FFGLTextureStruct texture() const override { return texture_.ffglTexture(); }
    void release() override { texture_.release(); }

    std::string damage() const override { return reader_->damage(); }
    int frameCount() const override { return reader_->frameCount(); }
    int width() const override { return reader_->width(); }
    int height() const override { return reader_->height(); }

private:
    std::unique_ptr<FrameReader> reader_;
    bool powerOfTwo_;
    hostkit::Texture texture_;
    hostkit::Image frame_;
    bool ended_ = false;
    bool uploadedOnce_ = false;
};

}  // namespace tevhost
