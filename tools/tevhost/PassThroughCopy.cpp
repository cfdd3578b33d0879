/*
 * Copies a texture to the bound framebuffer with a one-lookup fragment shader. create() has to
 * build the program before draw() can use it, and both need a current OpenGL context.
 */
#include "tools/tevhost/PassThroughCopy.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace tevhost {
namespace {

const char* const kCopyShader = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
void main() {
    fragColor = texture(inputTexture, uv * maxUV);
}
)";

}  // namespace

void PassThroughCopy::create() {
    program_.build("pass-through copy", kCopyShader);
}

void PassThroughCopy::draw(const hostkit::ffgl::FFGLTextureStruct& input) const {
    // Blending left on by an earlier draw would mix the copy with the framebuffer's old content.
    glDisable(GL_BLEND);
    program_.use();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input.Handle);
    glUniform1i(program_.uniform("inputTexture"), 0);
    // The picture may fill only part of its texture: a Width of 1920 in a HardwareWidth of 2048
    // gives 0.9375. Without the casts, integer division would give 0.
    glUniform2f(program_.uniform("maxUV"), static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth),
                static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight));
    program_.draw();
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace tevhost
