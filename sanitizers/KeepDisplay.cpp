// Linked into every executable of a sanitizer build: one headless GL context,
// made before main and never destroyed, keeps hostkit's shared EGL display,
// and with it Mesa's driver, alive until the process has ended.
//
// Why: llvmpipe keeps a few allocations of its display set-up only in its own
// globals. While the driver is mapped LeakSanitizer finds them reachable;
// after eglTerminate has unloaded it they look like leaks from an unknown
// module, which no suppression can name, and the leak check at exit would
// report them in every test that drew anything. Keeping the display means the
// check at exit sees the driver as it is, and reports only real leaks.

#include <cstdio>
#include <exception>

#include "hostkit/GLContext.h"

namespace {

hostkit::GLContext* keepDisplay()
{
    try {
        return new hostkit::GLContext();
    } catch (const std::exception& error) {
        // Without GL the process has nothing to keep; the tests that need GL
        // report the missing context themselves.
        std::fprintf(stderr, "sanitizer build: no display to keep: %s\n", error.what());
        return nullptr;
    }
}

// Reachable through this pointer for the life of the process (kept in the
// binary although nothing reads it, so LeakSanitizer finds the context).
[[gnu::used]] hostkit::GLContext* keptDisplay = keepDisplay();

}  // namespace
