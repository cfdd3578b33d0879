#pragma once
// Shared pieces of the host-side tests: raw plugMain calls and a host that
// owns live instances of the built effect.

#include <cstdint>
#include <vector>

#include "support/PluginHarness.h"

namespace host_tests {

using namespace hostkit::ffgl;
using testing_support::plugin;

inline constexpr uint32_t kParameterCount = 23;

// The plug-in's answer as all 64 bits, so a stray upper half shows.
inline Mixed raw(uint32_t code, Mixed input, uintptr_t instance = 0)
{
    return plugin().call(code, input, instance);
}

template <class T>
Mixed pointerTo(T* p)
{
    return mixedFromPointer(p);
}

// A host with its GL context current; every instance it makes is
// deinstantiated, with the context still current, when it goes away.
class Host {
public:
    Host() : fixture(16, 16) {}
    ~Host()
    {
        for (uintptr_t instance : live)
            plugin().deinstantiate(instance);
    }

    uintptr_t instantiate()
    {
        const uintptr_t instance = fixture.instantiate();
        if (instance != 0)
            live.push_back(instance);
        return instance;
    }

    testing_support::HostFixture fixture;

private:
    std::vector<uintptr_t> live;
};

}  // namespace host_tests
