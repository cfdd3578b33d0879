#pragma once
// The cheapest honest "effect": tevhost copies the input texture into the
// host framebuffer with a shader of its own. The benchmark runs it beside a
// plug-in at the same size, so the plug-in's cost can be read relative to
// what merely touching every pixel costs on this renderer.

#include "hostkit/FFGLAbi.h"
#include "tools/tevhost/GLProgram.h"

namespace tevhost {

class PassThroughCopy {
public:
    void create();
    void release() { program_.release(); }
    // Draws the input over the whole framebuffer that is bound for drawing,
    // sampling only the input's picture area.
    void draw(const hostkit::ffgl::FFGLTextureStruct& input) const;

private:
    GLProgram program_;
};

}  // namespace tevhost
