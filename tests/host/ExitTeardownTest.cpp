// A host may keep its instances in a static object and release them from its
// destructor when the process exits, with its context current. The library's
// process-wide lists (compiled programs, shared targets, pass-time records)
// are made on first use, after the host's statics, so at exit they are
// destroyed before that destructor runs; releasing the instances then must
// not touch them. The child renders on every route that fills the lists and
// exits; a sanitizer build reports any use of a destroyed list, and any
// build a crash.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/GLContext.h"
#include "hostkit/HostFrame.h"
#include "hostkit/HostFramebuffer.h"
#include "hostkit/PluginLibrary.h"
#include "hostkit/Texture.h"
#include "stages/ChildProcess.h"
#include "support/PluginHarness.h"

namespace {

namespace ffgl = hostkit::ffgl;

// The host's static object. Its context is made while statics are built, so
// the driver's own exit handlers come after this destructor, as for a host
// that starts GL before it loads plug-ins.
struct AtExitHost {
    AtExitHost()
    {
        if (testing_support::inChild())
            context = std::make_unique<hostkit::GLContext>();
    }
    ~AtExitHost()
    {
        if (!library)
            return;
        context->makeCurrent();
        for (uintptr_t instance : instances)
            if (library->deinstantiate(instance) != ffgl::kSuccess) {
                std::fputs("deinstantiate at exit failed\n", stderr);
                std::_Exit(1);
            }
        library.reset();
        input.release();
        target.release();
        hostkit::GLContext::releaseCurrent();
        context.reset();
    }

    std::unique_ptr<hostkit::GLContext> context;
    std::unique_ptr<hostkit::PluginLibrary> library;
    std::vector<uintptr_t> instances;
    hostkit::Texture input;
    hostkit::HostFramebuffer target;
};

AtExitHost host;

TEST(ExitTeardown, InstancesReleasedFromAStaticDestructorAtExit)
{
    if (testing_support::inChild()) {
        constexpr int kWidth = 160, kHeight = 90;
        host.context->makeCurrent();
        host.library = std::make_unique<hostkit::PluginLibrary>(TEV_PLUGIN_PATH);
        hostkit::PluginLibrary& library = *host.library;
        ASSERT_EQ(library.initialise(), ffgl::kSuccess);
        host.input.allocate(kWidth, kHeight);
        host.input.upload(testing_support::makeTestPicture(kWidth, kHeight));
        host.target.create(kWidth, kHeight);

        // One instance on the direct route, one on the reduced-size and the
        // debris routes (shared targets), both with pass times on.
        const ffgl::FFGLViewportStruct viewport{0, 0, kWidth, kHeight};
        for (int i = 0; i < 2; ++i) {
            host.instances.push_back(library.instantiate(viewport));
            ASSERT_NE(host.instances.back(), 0u);
        }
        const uintptr_t second = host.instances[1];
        library.setParameterFloat(second, library.parameterIndex("Render_Scale"), 3.0f);  // 50%
        library.setParameterFloat(second, library.parameterIndex("Material"), 2.0f);
        library.setParameterFloat(second, library.parameterIndex("Debris"), 1.0f);
        for (int frame = 0; frame < 3; ++frame)
            for (uintptr_t instance : host.instances)
                ASSERT_EQ(hostkit::renderFrame(library, instance, host.input, host.target, frame / 30.0),
                          ffgl::kSuccess);
        // The instances stay for the host's destructor; exit runs the
        // library's destructors first.
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(HasFailure() ? 1 : testing_support::kChildPassed);
    }

    stages_test::TempFolder folder;
    stages_test::ChildSetup setup;
    setup.environment = {{"FX_PASS_TIMES", "1"}};
    setup.stderrPath = folder.path("stderr.txt").string();
    EXPECT_EQ(stages_test::runCurrentTestInChild(setup), testing_support::kChildPassed)
        << stages_test::readText(setup.stderrPath);
}

}  // namespace
