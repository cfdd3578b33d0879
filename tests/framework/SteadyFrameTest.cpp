// What a steady-state frame costs the host's thread besides the GL work: no
// heap allocation, no uniform set by name or location asked of GL, and no state read back
// but what the frame's contract needs: the host's viewport and its draw and
// read framebuffer bindings, and on the debris route the host's blending,
// colour masks and logic op, which its composite changes and hands back, and
// what decides whether its picture may be copied onto the host's framebuffer.
// Counted on every route of the main pass, with the performance log's
// periodic switch check in every counted frame.
//
// This test binary counts for itself: it replaces the global allocation
// functions, puts its own glGetIntegerv and glIsEnabled in front of the
// driver's (the plug-in's code is linked into the binary, so its calls bind
// here), and swaps GLEW's pointers to glGetUniformLocation and to the indexed
// state reads while it counts.

#include <GL/glew.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "effects/lumeridge/Orvo_Lumeridge.h"
#include "framework/PerfLog.h"
#include "platform/Platform.h"
#include "support/PluginHarness.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> stateReads{0};
std::atomic<long> locationLookups{0};

}  // namespace

// [SECTION] Counting

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

extern "C" void GLAPIENTRY glGetIntegerv(GLenum name, GLint* data)
{
    using Function = void(GLAPIENTRY*)(GLenum, GLint*);
    static const auto driver = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    if (counting)
        ++stateReads;
    driver(name, data);
}

extern "C" GLboolean GLAPIENTRY glIsEnabled(GLenum capability)
{
    using Function = GLboolean(GLAPIENTRY*)(GLenum);
    static const auto driver = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "glIsEnabled"));
    if (counting)
        ++stateReads;
    return driver(capability);
}

namespace {

PFNGLGETUNIFORMLOCATIONPROC driverGetUniformLocation = nullptr;

// Four seconds pass per reading, so every counted frame also makes the
// performance log's periodic look for its switches (every 3 s).
double leapingClock()
{
    static double now = 100.0;
    return now += 4.0;
}

GLint GLAPIENTRY countedGetUniformLocation(GLuint program, const GLchar* name)
{
    if (counting)
        ++locationLookups;
    return driverGetUniformLocation(program, name);
}

// The indexed state reads, counted with the others.
PFNGLISENABLEDIPROC driverIsEnabledi = nullptr;
PFNGLGETINTEGERI_VPROC driverGetIntegeri = nullptr;
PFNGLGETBOOLEANI_VPROC driverGetBooleani = nullptr;

GLboolean GLAPIENTRY countedIsEnabledi(GLenum capability, GLuint index)
{
    if (counting)
        ++stateReads;
    return driverIsEnabledi(capability, index);
}
void GLAPIENTRY countedGetIntegeri(GLenum name, GLuint index, GLint* data)
{
    if (counting)
        ++stateReads;
    driverGetIntegeri(name, index, data);
}
void GLAPIENTRY countedGetBooleani(GLenum name, GLuint index, GLboolean* data)
{
    if (counting)
        ++stateReads;
    driverGetBooleani(name, index, data);
}

// The host state the debris composite reads per frame: whether the logic op
// is on and its mode, the colour masks of its four draw buffers, and the
// blending of the two it blends into (whether it is on, four functions, two
// equations); and, since this host writes its first draw buffer as it is,
// whether the picture may be copied onto its framebuffer: the depth,
// stencil, sRGB and rasteriser-discard switches, its sample buffers and its
// second draw buffer.
constexpr long kCompositeStateReads = 2 + 4 + 2 * 7 + 4 + 2;

// The effect with its programs in view: none of them may have served a
// uniform by name (the location cache behind set-by-name stays empty).
class ProgramsInView : public Orvo_Lumeridge {
public:
    size_t locationsCachedByName() const
    {
        size_t cached = mainShader.cachedLocationCount();
        for (const auto& variant : mainVariants)
            cached += variant.cachedLocationCount();
        for (const ffglex::ShaderProgram* program :
             {&maskProgram, &blurProgram, &blurSmoothProgram, &stabProgram, &histProgram, &maskMotionProgram,
              &physProgram, &inertiaProgram, &blockMarksProgram, &stillProgram, &blitProgram, &debrisSimProgram,
              &debrisAtlasProgram, &debrisShadowProgram})
            cached += program->cachedLocationCount();
        for (const auto& resolve : debrisTilePrograms)
            cached += resolve.cachedLocationCount();
        for (const auto& composite : debrisRowPrograms)
            cached += composite.cachedLocationCount();
        return cached;
    }
};

struct Counts {
    long allocations, stateReads, locationLookups;
};

struct RouteCase {
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    long extraStateReads = 0;  // per frame, besides the viewport and the two framebuffer bindings
};

void PrintTo(const RouteCase& c, std::ostream* out)
{
    *out << c.name;
}

class SteadyFrame : public ::testing::TestWithParam<RouteCase> {};

TEST_P(SteadyFrame, AllocatesNothingAndAsksGLOnlyForTheHostState)
{
    constexpr int kWidth = 192, kHeight = 108;
    hostkit::GLContext context;
    context.makeCurrent();
    ASSERT_TRUE(platform::startGLLoader());
    hostkit::HostFramebuffer target;
    target.create(kWidth, kHeight);
    hostkit::Texture input;
    input.allocate(kWidth, kHeight);
    input.upload(testing_support::makeTestPicture(kWidth, kHeight));

    auto effect = std::make_unique<ProgramsInView>();
    const FFGLViewportStruct viewport{0, 0, kWidth, kHeight};
    ASSERT_EQ(effect->initGL(&viewport), FF_SUCCESS);
    for (const auto& [name, value] : GetParam().settings)
        effect->findParam(name)->setValue(value);

    const hostkit::ffgl::FFGLTextureStruct host = input.ffglTexture();
    FFGLTextureStruct texture{host.Width, host.Height, host.HardwareWidth, host.HardwareHeight, host.Handle};
    FFGLTextureStruct* list[1] = {&texture};
    ProcessOpenGLStruct frame{1, list, target.framebuffer()};
    const auto render = [&](int n) {
        target.bind();
        glViewport(0, 0, kWidth, kHeight);
        effect->setTime(n / 30.0);
        return effect->processOpenGL(&frame);
    };

    // Warm-up: programs, targets and location tables are made here.
    for (int n = 1; n <= 4; ++n)
        ASSERT_EQ(render(n), FF_SUCCESS);

    constexpr int kCounted = 5;
    driverGetUniformLocation = __glewGetUniformLocation;
    __glewGetUniformLocation = countedGetUniformLocation;
    driverIsEnabledi = __glewIsEnabledi;
    __glewIsEnabledi = countedIsEnabledi;
    driverGetIntegeri = __glewGetIntegeri_v;
    __glewGetIntegeri_v = countedGetIntegeri;
    driverGetBooleani = __glewGetBooleani_v;
    __glewGetBooleani_v = countedGetBooleani;
    fx::setMonotonicClockForTesting(leapingClock);
    allocations = stateReads = locationLookups = 0;
    bool allRendered = true;
    for (int n = 5; n < 5 + kCounted; ++n) {
        target.bind();  // the host's own calls are not counted
        glViewport(0, 0, kWidth, kHeight);
        effect->setTime(n / 30.0);
        counting = true;
        allRendered = allRendered && effect->processOpenGL(&frame) == FF_SUCCESS;
        counting = false;
    }
    __glewGetUniformLocation = driverGetUniformLocation;
    __glewIsEnabledi = driverIsEnabledi;
    __glewGetIntegeri_v = driverGetIntegeri;
    __glewGetBooleani_v = driverGetBooleani;
    fx::setMonotonicClockForTesting(nullptr);
    const Counts counts{allocations, stateReads, locationLookups};
    const size_t cachedByName = effect->locationsCachedByName();

    effect->deInitGL();
    input.release();
    target.release();

    EXPECT_TRUE(allRendered);
    EXPECT_EQ(counts.allocations, 0) << "heap allocations in " << kCounted << " frames";
    EXPECT_EQ(counts.locationLookups, 0) << "uniform locations asked of GL in " << kCounted << " frames";
    EXPECT_EQ(counts.stateReads, (3 + GetParam().extraStateReads) * kCounted)
        << "state reads in " << kCounted << " frames";
    EXPECT_EQ(cachedByName, 0u) << "uniforms set by name";
}

INSTANTIATE_TEST_SUITE_P(
    Routes, SteadyFrame,
    ::testing::Values(RouteCase{"Direct", {}}, RouteCase{"ReducedScale", {{"Render_Scale", 3.0f}}},
                      RouteCase{"Debris", {{"Material", 2.0f}, {"Debris", 1.0f}}, kCompositeStateReads},
                      RouteCase{"EveryStep",
                                {{"Studio_3D", 0.5f}, {"Volume_3D", 0.5f}, {"Motion_Mode", 1.0f}, {"Inertia", 1.5f}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
