#include "tools/fuzz/GLObjectCensus.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace fuzz {
namespace {

// The next name of a kind, from a name generated and deleted at once: every
// name in use lies below it. (Names handed out by glGen* are never bound
// here, so the probe creates no object.)
template <class Generate, class Delete>
GLuint nameBound(Generate generate, Delete remove)
{
    GLuint name = 0;
    generate(1, &name);
    remove(1, &name);
    return name;
}

// Scanned beyond the bound as well, for drivers that hand out the lowest free
// name again.
constexpr GLuint kScanMargin = 1024;

template <class IsObject>
uint64_t countNames(GLuint bound, IsObject isObject, const std::set<uint32_t>& ignored = {})
{
    uint64_t count = 0;
    for (GLuint name = 1; name < bound + kScanMargin; ++name)
        if (isObject(name) && !ignored.count(name))
            ++count;
    return count;
}

}  // namespace

GLObjectCensus GLObjectCensus::take(const std::set<uint32_t>& ignoredTextures,
                                    const std::set<uint32_t>& ignoredFramebuffers)
{
    GLObjectCensus c;
    c.textures = countNames(nameBound(glGenTextures, glDeleteTextures), glIsTexture, ignoredTextures);
    c.framebuffers =
        countNames(nameBound(glGenFramebuffers, glDeleteFramebuffers), glIsFramebuffer, ignoredFramebuffers);
    c.renderbuffers = countNames(nameBound(glGenRenderbuffers, glDeleteRenderbuffers), glIsRenderbuffer);
    c.buffers = countNames(nameBound(glGenBuffers, glDeleteBuffers), glIsBuffer);
    c.vertexArrays = countNames(nameBound(glGenVertexArrays, glDeleteVertexArrays), glIsVertexArray);
    c.queries = countNames(nameBound(glGenQueries, glDeleteQueries), glIsQuery);
    c.samplers = countNames(nameBound(glGenSamplers, glDeleteSamplers), glIsSampler);
    c.programPipelines =
        countNames(nameBound(glGenProgramPipelines, glDeleteProgramPipelines), glIsProgramPipeline);
    c.transformFeedbacks =
        countNames(nameBound(glGenTransformFeedbacks, glDeleteTransformFeedbacks), glIsTransformFeedback);

    // Shaders and programs share one name space.
    const GLuint probe = glCreateProgram();
    glDeleteProgram(probe);
    c.programs = countNames(probe, glIsProgram);
    c.shaders = countNames(probe, glIsShader);
    return c;
}

uint64_t GLObjectCensus::total() const
{
    return textures + framebuffers + renderbuffers + buffers + vertexArrays + programs + shaders + queries +
           samplers + programPipelines + transformFeedbacks;
}

std::string GLObjectCensus::text() const
{
    std::string out;
    const auto item = [&](const char* name, uint64_t count) {
        if (count == 0)
            return;
        if (!out.empty())
            out += ", ";
        out += std::string(name) + " " + std::to_string(count);
    };
    item("textures", textures);
    item("framebuffers", framebuffers);
    item("renderbuffers", renderbuffers);
    item("buffers", buffers);
    item("vertex arrays", vertexArrays);
    item("programs", programs);
    item("shaders", shaders);
    item("queries", queries);
    item("samplers", samplers);
    item("program pipelines", programPipelines);
    item("transform feedbacks", transformFeedbacks);
    return out.empty() ? "none" : out;
}

}  // namespace fuzz
