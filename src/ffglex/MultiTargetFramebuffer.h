#pragma once
// A framebuffer that draws into several existing colour textures at once:
// one pass with several outputs (fragment output i goes to the i-th texture).
// It owns only the framebuffer object; the textures belong to their render
// targets and must outlive it. Released only by release().

#include <array>
#include <cstddef>
#include <initializer_list>

#include <GL/glew.h>

namespace ffglex {

class MultiTargetFramebuffer {
public:
    static constexpr size_t kMaxOutputs = 4;

    // False (and nothing left behind) when a framebuffer already exists, the
    // list is empty or too long, or the framebuffer is incomplete. The
    // previous framebuffer bindings are intact afterwards.
    bool create(std::initializer_list<GLuint> textures);
    void release();

    bool isPresent() const { return framebuffer != 0; }
    GLuint framebufferId() const { return framebuffer; }

private:
    GLuint framebuffer = 0;
};

}  // namespace ffglex
