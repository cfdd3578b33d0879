// A host that loads the plug-in, uses it and unloads it again gets back every
// byte the library allocated: the process-wide program cache and shared-target
// registry go with the library. Checked with LeakSanitizer while the GL
// context (and so Mesa's driver) is still alive, so any report names our code.
//
// The library must really leave the process for its statics to be destroyed;
// the test checks that first, or it could not fail.

#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "hostkit/GLContext.h"
#include "hostkit/HostFrame.h"
#include "hostkit/HostFramebuffer.h"
#include "hostkit/PluginLibrary.h"
#include "hostkit/Texture.h"
#include "support/PluginHarness.h"

// The at-exit check would run after the context is gone, when Mesa's driver
// has been unloaded; this test makes its own check while it is loaded.
// llvmpipe holds some of its textures only through pointers stored at
// addresses that are not pointer-aligned (seen after debris frames): without
// use_unaligned LeakSanitizer calls those live driver objects leaked.
extern "C" const char* __lsan_default_options()
{
    return "leak_check_at_exit=0:use_unaligned=1";
}

namespace {

namespace ffgl = hostkit::ffgl;

// One host session: two instances, frames on the direct, the reduced-size
// and the debris route (programs in the cache, targets in the registry),
// then everything released and the library unloaded.
void useAndUnload()
{
    constexpr int kWidth = 160, kHeight = 90;
    hostkit::PluginLibrary library(TEV_PLUGIN_PATH);
    ASSERT_EQ(library.initialise(), ffgl::kSuccess);

    hostkit::Texture input;
    input.allocate(kWidth, kHeight);
    input.upload(testing_support::makeTestPicture(kWidth, kHeight));
    hostkit::HostFramebuffer target;
    target.create(kWidth, kHeight);

    const ffgl::FFGLViewportStruct viewport{0, 0, kWidth, kHeight};
    const uintptr_t first = library.instantiate(viewport);
    const uintptr_t second = library.instantiate(viewport);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    library.setParameterFloat(second, library.parameterIndex("Render_Scale"), 3.0f);  // 50%
    library.setParameterFloat(second, library.parameterIndex("Material"), 2.0f);
    library.setParameterFloat(second, library.parameterIndex("Debris"), 1.0f);

    for (int frame = 0; frame < 3; ++frame) {
        for (uintptr_t instance : {first, second})
            EXPECT_EQ(hostkit::renderFrame(library, instance, input, target, frame / 30.0),
                      ffgl::kSuccess);
        library.setParameterFloat(second, library.parameterIndex("Render_Scale"), frame == 0 ? 2.0f : 3.0f);
    }
    EXPECT_EQ(library.deinstantiate(first), ffgl::kSuccess);
    EXPECT_EQ(library.deinstantiate(second), ffgl::kSuccess);
    EXPECT_EQ(library.deinitialise(), ffgl::kSuccess);
    input.release();
    target.release();
}

TEST(Unload, GivesBackEverythingTheLibraryAllocated)
{
    hostkit::GLContext context;  // outlives the leak check
    context.makeCurrent();

    useAndUnload();
    if (HasFatalFailure())
        return;

    void* stillLoaded = dlopen(TEV_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (stillLoaded)
        dlclose(stillLoaded);
    ASSERT_EQ(stillLoaded, nullptr) << "the library stayed loaded after dlclose, so its statics were never destroyed";

    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found allocations nobody refers to (see above)";
}

}  // namespace
