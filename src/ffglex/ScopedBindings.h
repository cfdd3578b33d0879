/*
 * Each class changes one GL binding in its constructor and undoes it at the end of the scope or at
 * endScope(), whichever comes first. The active flag turns the later of the two into a no-op, and
 * copying is deleted so that a binding is not undone twice. The calls act on whichever context is
 * current, so the same one must be current at both ends.
 */
#pragma once
// Bindings that last for a scope. Only the framebuffer binding restores what
// was bound before; every other scope restores a fixed default (object 0,
// texture unit 0), so nested scopes of the same kind leave the default.
// endScope() undoes early; the destructor undoes only while still active.

#include <GL/glew.h>

namespace ffglex {

// Draw and read bindings are saved separately because they can differ, and binding GL_FRAMEBUFFER
// replaces both. Scopes must end in reverse order: with 7 bound, an outer scope on 3 and an inner
// one on 5 go back to 3 and then to 7.
class ScopedFramebufferBinding {
public:
    explicit ScopedFramebufferBinding(GLuint framebuffer)
    {
        GLint draw = 0, read = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        previousDraw = static_cast<GLuint>(draw);
        previousRead = static_cast<GLuint>(read);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
    // For a caller that knows what is bound (a frame reads the host's
    // bindings once), so no state is queried.
    ScopedFramebufferBinding(GLuint framebuffer, GLuint previousDraw, GLuint previousRead)
        : previousDraw(previousDraw), previousRead(previousRead)
    {
        // The values passed in are restored without a check, so they must be the bindings in force
        // at this point.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
    ~ScopedFramebufferBinding() { endScope(); }
    ScopedFramebufferBinding(const ScopedFramebufferBinding&) = delete;
    ScopedFramebufferBinding& operator=(const ScopedFramebufferBinding&) = delete;

    void endScope()
    {
        if (!active)
            return;
        active = false;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, previousDraw);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, previousRead);
    }

private:
    GLuint previousDraw = 0;
    GLuint previousRead = 0;
    bool active = true;
};

// The unit is an index counted from 0, not a GL enum: 3 selects GL_TEXTURE3. Ending the scope only
// changes the active unit; textures bound on the unit stay there.
class ScopedTextureUnitActivation {
public:
    explicit ScopedTextureUnitActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
    ~ScopedTextureUnitActivation() { endScope(); }
    ScopedTextureUnitActivation(const ScopedTextureUnitActivation&) = delete;
    ScopedTextureUnitActivation& operator=(const ScopedTextureUnitActivation&) = delete;

    void endScope()
    {
        if (!active)
            return;
        active = false;
        glActiveTexture(GL_TEXTURE0);
    }

private:
    bool active = true;
};

// glUniform calls act on the program in use, so they belong inside this scope.
class ScopedProgramBinding {
public:
    explicit ScopedProgramBinding(GLuint program) { glUseProgram(program); }
    ~ScopedProgramBinding() { endScope(); }
    ScopedProgramBinding(const ScopedProgramBinding&) = delete;
    ScopedProgramBinding& operator=(const ScopedProgramBinding&) = delete;

    void endScope()
    {
        if (!active)
            return;
        active = false;
        glUseProgram(0);
    }

private:
    bool active = true;
};

// To bind on another unit, declare the ScopedTextureUnitActivation first. Destructors run in
// reverse order, so the texture is then unbound while its unit is still active; the other way
// round, unit 0 would be cleared and the texture would stay bound on its own unit.
class ScopedTextureBinding {
public:
    ScopedTextureBinding(GLenum target, GLuint texture) : target(target) { glBindTexture(target, texture); }
    virtual ~ScopedTextureBinding() { endScope(); }
    ScopedTextureBinding(const ScopedTextureBinding&) = delete;
    ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

    // Unbinds on the unit active at this moment.
    void endScope()
    {
        if (!active)
            return;
        active = false;
        glBindTexture(target, 0);
    }

private:
    GLenum target;
    bool active = true;
};

class Scoped2DTextureBinding : public ScopedTextureBinding {
public:
    explicit Scoped2DTextureBinding(GLuint texture) : ScopedTextureBinding(GL_TEXTURE_2D, texture) {}
};

// Remembers the target so that the undo clears the same binding point the constructor set; other
// targets are untouched.
class ScopedBufferBinding {
public:
    ScopedBufferBinding(GLenum target, GLuint buffer) : target(target) { glBindBuffer(target, buffer); }
    virtual ~ScopedBufferBinding() { endScope(); }
    ScopedBufferBinding(const ScopedBufferBinding&) = delete;
    ScopedBufferBinding& operator=(const ScopedBufferBinding&) = delete;

    void endScope()
    {
        if (!active)
            return;
        active = false;
        glBindBuffer(target, 0);
    }

private:
    GLenum target;
    bool active = true;
};

// glVertexAttribPointer records the buffer bound at the time of the call, so attributes set up
// inside the scope keep their buffer after it ends.
class ScopedVBOBinding : public ScopedBufferBinding {
public:
    explicit ScopedVBOBinding(GLuint buffer) : ScopedBufferBinding(GL_ARRAY_BUFFER, buffer) {}
};

// The index buffer binding belongs to the vertex array object. If this scope ends while that
// object is still bound, the object loses its index buffer, so unbind the vertex array first when
// it should keep it.
class ScopedIBOBinding : public ScopedBufferBinding {
public:
    explicit ScopedIBOBinding(GLuint buffer) : ScopedBufferBinding(GL_ELEMENT_ARRAY_BUFFER, buffer) {}
};

// Covers the general binding point used for uploads; ending the scope leaves the indexed points
// set by glBindBufferBase as they are.
class ScopedUBOBinding : public ScopedBufferBinding {
public:
    explicit ScopedUBOBinding(GLuint buffer) : ScopedBufferBinding(GL_UNIFORM_BUFFER, buffer) {}
};

}  // namespace ffglex
