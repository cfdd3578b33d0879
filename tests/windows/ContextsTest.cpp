// Several instances as a host runs them. In one GL context they share their
// programs (the program cache) and their half-size target (the shared target
// registry); in two contexts each context gets its own, because both are keyed
// by the current WGL context. Every instance still renders exactly the Linux
// module's frames, however the instances interleave, and when the last
// instance of a context is gone the context holds only what the host made and
// the host's bindings.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "RenderScenarios.h"
#include "ScenarioPlayer.h"
#include "WindowsTestSupport.h"
#include "hostkit/GLApi.h"
#include "support/PluginHarness.h"

namespace {

using render_scenarios::Scenario;
using render_scenarios::ScenarioPlayer;
using testing_support::HostFixture;
using windows_test::expectSameFrame;

// The live GL objects of the current context, by kind.
struct GLObjects {
    int programs = 0;
    int shaders = 0;
    int textures = 0;
    int framebuffers = 0;
    int renderbuffers = 0;
    int buffers = 0;
    int vertexArrays = 0;
    int queries = 0;
    int samplers = 0;

    bool operator==(const GLObjects&) const = default;
};

void PrintTo(const GLObjects& o, std::ostream* out)
{
    *out << "{programs " << o.programs << ", shaders " << o.shaders << ", textures " << o.textures
         << ", framebuffers " << o.framebuffers << ", renderbuffers " << o.renderbuffers << ", buffers " << o.buffers
         << ", vertex arrays " << o.vertexArrays << ", queries " << o.queries << ", samplers " << o.samplers << "}";
}

// Names are handed out from 1 upwards in a context; a few hundred cover
// everything the host and a handful of instances make.
constexpr GLuint kHighestName = 4096;

GLObjects liveObjects()
{
    GLObjects o;
    for (GLuint name = 1; name <= kHighestName; ++name) {
        o.programs += glIsProgram(name) == GL_TRUE;
        o.shaders += glIsShader(name) == GL_TRUE;
        o.textures += glIsTexture(name) == GL_TRUE;
        o.framebuffers += glIsFramebuffer(name) == GL_TRUE;
        o.renderbuffers += glIsRenderbuffer(name) == GL_TRUE;
        o.buffers += glIsBuffer(name) == GL_TRUE;
        o.vertexArrays += glIsVertexArray(name) == GL_TRUE;
        o.queries += glIsQuery(name) == GL_TRUE;
        o.samplers += glIsSampler(name) == GL_TRUE;
    }
    return o;
}

// A host with the scenario's first input uploaded, so its own objects are
// all made before anything is counted; its context stays current.
struct Host : HostFixture {
    explicit Host(const Scenario& scenario) : HostFixture(scenario.width, scenario.height)
    {
        setInput(render_scenarios::inputFrame(scenario, 0));
    }
};

std::string stem(const char* test, const char* instance, int frame)
{
    return std::string("windows-") + test + "-" + instance + "-frame" + std::to_string(frame);
}

GLint integer(GLenum name)
{
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

TEST(Contexts, InstancesInOneContextShareProgramsAndTheHalfSizeTarget)
{
    const Scenario& scenario = render_scenarios::scenarioNamed("scaled-50");
    const std::vector<hostkit::Image> expected = windows_test::referenceFrames(scenario);
    ASSERT_EQ(expected.size(), 5u);
    Host host(scenario);
    const GLObjects hostOnly = liveObjects();

    ScenarioPlayer first(host, scenario);
    expectSameFrame(first.frame(0), expected[0], stem("one-context", "first", 0));
    const GLObjects withFirst = liveObjects();
    ASSERT_GT(withFirst.programs, 0);

    ScenarioPlayer second(host, scenario);
    expectSameFrame(second.frame(0), expected[0], stem("one-context", "second", 0));
    const GLObjects withBoth = liveObjects();
    // Every program comes from the cache; of the targets, only the
    // half-size output (a framebuffer and its colour texture) is shared.
    EXPECT_EQ(withBoth.programs, withFirst.programs);
    EXPECT_EQ(withBoth.framebuffers - hostOnly.framebuffers, 2 * (withFirst.framebuffers - hostOnly.framebuffers) - 1);
    EXPECT_EQ(withBoth.textures - hostOnly.textures, 2 * (withFirst.textures - hostOnly.textures) - 1);

    for (int frame = 1; frame < 3; ++frame) {
        expectSameFrame(first.frame(frame), expected[frame], stem("one-context", "first", frame));
        expectSameFrame(second.frame(frame), expected[frame], stem("one-context", "second", frame));
    }
    // The second instance still holds the shared program and target.
    first.finish();
    EXPECT_EQ(liveObjects().programs, withFirst.programs);
    for (int frame = 3; frame < 5; ++frame)
        expectSameFrame(second.frame(frame), expected[frame], stem("one-context", "second", frame));
    second.finish();
    EXPECT_EQ(liveObjects(), hostOnly);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Contexts, EachContextGetsItsOwnProgramsAndTargets)
{
    const Scenario& scenario = render_scenarios::scenarioNamed("scaled-50");
    const std::vector<hostkit::Image> expected = windows_test::referenceFrames(scenario);
    ASSERT_EQ(expected.size(), 5u);
    Host hostA(scenario);
    const GLObjects hostOnlyA = liveObjects();
    Host hostB(scenario);
    const GLObjects hostOnlyB = liveObjects();
    ASSERT_NE(hostA.context.handle(), hostB.context.handle());

    ScenarioPlayer a(hostA, scenario);
    ScenarioPlayer b(hostB, scenario);
    expectSameFrame(a.frame(0), expected[0], stem("two-contexts", "a", 0));
    const GLObjects withA = liveObjects();
    expectSameFrame(b.frame(0), expected[0], stem("two-contexts", "b", 0));
    const GLObjects withB = liveObjects();
    // Nothing of context A is found again in context B: B builds the same
    // set of programs and targets for itself.
    ASSERT_GT(withA.programs, 0);
    EXPECT_EQ(withB.programs, withA.programs);
    EXPECT_EQ(withB.framebuffers - hostOnlyB.framebuffers, withA.framebuffers - hostOnlyA.framebuffers);
    EXPECT_EQ(withB.textures - hostOnlyB.textures, withA.textures - hostOnlyA.textures);

    for (int frame = 1; frame < 3; ++frame) {
        expectSameFrame(a.frame(frame), expected[frame], stem("two-contexts", "a", frame));
        expectSameFrame(b.frame(frame), expected[frame], stem("two-contexts", "b", frame));
    }
    // Tearing down A's instance deletes A's objects only.
    a.finish();
    EXPECT_EQ(liveObjects(), hostOnlyA);
    for (int frame = 3; frame < 5; ++frame)
        expectSameFrame(b.frame(frame), expected[frame], stem("two-contexts", "b", frame));
    b.finish();
    EXPECT_EQ(liveObjects(), hostOnlyB);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The debris route makes the most objects of all: buffers, vertex arrays,
// the atlas and the debris target. After teardown none are left and the
// host's bindings are as the host set them.
TEST(Contexts, TeardownLeavesOnlyTheHostsObjectsAndBindings)
{
    const Scenario& scenario = render_scenarios::scenarioNamed("debris");
    Host host(scenario);
    hostkit::HostFramebuffer hostRead;
    hostRead.create(16, 16);
    const GLObjects hostOnly = liveObjects();

    ScenarioPlayer player(host, scenario);
    for (int frame = 0; frame < 3; ++frame)
        player.frame(frame);
    EXPECT_NE(liveObjects(), hostOnly);

    host.target.bind();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, hostRead.framebuffer());
    player.finish();
    EXPECT_EQ(liveObjects(), hostOnly);
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(host.target.framebuffer()));
    EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(hostRead.framebuffer()));
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], scenario.width);
    EXPECT_EQ(viewport[3], scenario.height);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    hostRead.release();
}

}  // namespace
