// Instance cycles and the GL objects they leave: instantiate, three frames,
// deinstantiate, a thousand times in one context and then in two contexts
// taking turns. Every kind of GL object is counted in each context before and
// after; the counts must be equal, or the plug-in leaves objects behind.
//
//   tev_leak_bench [--cycles N] [--size WxH]
//
// Prints the counts and the time per cycle; exits 1 when a count changed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `cycles` cycles, turn by turn over the hosts; answers whether every
// context's counts came back.
bool cycle(const hostkit::PluginLibrary& library, std::vector<std::unique_ptr<bench::BenchHost>>& hosts, int cycles,
           const char* title)
{
    std::printf("== %s: %d cycles of instantiate, 3 frames, deinstantiate\n", title, cycles);
    std::vector<fuzz::GLObjectCensus> before;
    for (auto& host : hosts)
        before.push_back(host->census());

    const auto start = Clock::now();
    for (int i = 0; i < cycles; ++i) {
        bench::BenchHost& host = *hosts[static_cast<size_t>(i) % hosts.size()];
        host.makeCurrent();
        const uintptr_t instance = host.instantiate();
        if (!instance)
            throw std::runtime_error("instantiate failed in cycle " + std::to_string(i));
        for (int frame = 0; frame < 3; ++frame)
            host.render(instance, i * 0.1 + frame / 30.0);
        if (library.deinstantiate(instance) != bench::ffgl::kSuccess)
            throw std::runtime_error("deinstantiate failed in cycle " + std::to_string(i));
        if ((i + 1) % 100 == 0) {
            std::printf("   %d cycles, %.0f ms per cycle\n", i + 1,
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / (i + 1));
            std::fflush(stdout);
        }
    }

    bool equal = true;
    for (size_t c = 0; c < hosts.size(); ++c) {
        const fuzz::GLObjectCensus after = hosts[c]->census();
        std::printf("   context %zu: before: %s (%llu objects)\n", c + 1, before[c].text().c_str(),
                    static_cast<unsigned long long>(before[c].total()));
        std::printf("   context %zu: after:  %s (%llu objects)%s\n", c + 1, after.text().c_str(),
                    static_cast<unsigned long long>(after.total()), after == before[c] ? "" : "  <- CHANGED");
        equal = equal && after == before[c];
    }
    return equal;
}

}  // namespace

int main(int argc, char** argv)
{
    // A wide viewport keeps the field (and each frame) small: a thousand
    // cycles relink and re-warm every program, which is what the count is
    // about, and need not also draw 480 x 270 fields three thousand times.
    const bench::BenchOptions o = bench::parseBenchOptions(argc, argv, "tev_leak_bench", "--cycles", {1000, 640, 40});
    try {
        const hostkit::PluginLibrary library(TEV_PLUGIN_PATH);
        std::printf("tev_leak_bench: %s at %dx%d\n", library.path().c_str(), o.width, o.height);
        bool equal = true;
        {
            std::vector<std::unique_ptr<bench::BenchHost>> one;
            one.push_back(std::make_unique<bench::BenchHost>(library, o.width, o.height));
            equal = cycle(library, one, o.count, "one context") && equal;
        }
        {
            std::vector<std::unique_ptr<bench::BenchHost>> two;
            two.push_back(std::make_unique<bench::BenchHost>(library, o.width, o.height));
            two.push_back(std::make_unique<bench::BenchHost>(library, o.width, o.height));
            equal = cycle(library, two, o.count, "two contexts taking turns") && equal;
        }
        std::printf("tev_leak_bench: %s\n", equal ? "every count came back" : "GL objects were left behind");
        return equal ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tev_leak_bench: %s\n", error.what());
        return 2;
    }
}
