// One instance for a long time: 10,000 frames at 320x180 with the settings
// changed every 50 frames (output routes, debris materials, scope, motion),
// the process's resident memory sampled every 500 frames. After the first
// thousand frames (programs linked, targets of every route made) the series
// must stay flat.
//
//   tev_soak_bench [--frames N (at least 1500)] [--size WxH]
//
// Prints the memory series and the growth after warm-up; exits 1 when memory
// grew by more than 16 MiB after warm-up or GL objects were left behind.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchHost.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSettingsEvery = 50;
constexpr int kSampleEvery = 500;
constexpr int kWarmUpFrames = 1000;
constexpr double kAllowedGrowthKiB = 16 * 1024.0;

double residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// The settings of step k (one step per 50 frames): every output route
// (automatic, full, 75% and 50% render scale; debris on and off), every
// material, both scopes, motion reveal off and on at several strengths.
struct Settings {
    const hostkit::PluginLibrary& library;
    uint32_t renderScale, material, debris, scope, motionMode, motion;

    explicit Settings(const hostkit::PluginLibrary& library)
        : library(library),
          renderScale(library.parameterIndex("Render_Scale")),
          material(library.parameterIndex("Material")),
          debris(library.parameterIndex("Debris")),
          scope(library.parameterIndex("Scope")),
          motionMode(library.parameterIndex("Motion_Mode")),
          motion(library.parameterIndex("Motion"))
    {
    }

    void apply(uintptr_t instance, int step) const
    {
        library.setParameterFloat(instance, renderScale, static_cast<float>(step % 4));
        library.setParameterFloat(instance, material, static_cast<float>((step / 2) % 10));
        library.setParameterFloat(instance, debris, static_cast<float>(step % 3) * 0.5f);
        library.setParameterFloat(instance, scope, static_cast<float>((step / 5) % 2));
        library.setParameterFloat(instance, motionMode, static_cast<float>((step / 3) % 2));
        library.setParameterFloat(instance, motion, 0.5f + static_cast<float>(step % 5) * 0.3f);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const bench::BenchOptions o = bench::parseBenchOptions(argc, argv, "tev_soak_bench", "--frames", {10000, 320, 180});
    // Growth is measured between samples after warm-up, so it needs two.
    constexpr int kFewestFrames = kWarmUpFrames + kSampleEvery;
    if (o.count < kFewestFrames) {
        std::fprintf(stderr, "tev_soak_bench: --frames %d is too few: memory is sampled every %d frames after %d "
                     "frames of warm-up, so at least %d are needed\n",
                     o.count, kSampleEvery, kWarmUpFrames, kFewestFrames);
        return 2;
    }
    try {
        const hostkit::PluginLibrary library(TEV_PLUGIN_PATH);
        bench::BenchHost host(library, o.width, o.height);
        const Settings settings(library);
        std::printf("tev_soak_bench: %s, %d frames at %dx%d, settings changed every %d frames\n",
                    library.path().c_str(), o.count, o.width, o.height, kSettingsEvery);
        const fuzz::GLObjectCensus before = host.census();

        const uintptr_t instance = host.instantiate();
        if (!instance)
            throw std::runtime_error("instantiate failed");
        std::vector<std::pair<int, double>> series;
        const auto start = Clock::now();
        for (int frame = 0; frame <= o.count; ++frame) {
            if (frame % kSampleEvery == 0) {
                glFinish();
                series.emplace_back(frame, residentKiB());
                std::printf("   frame %5d: resident %8.1f MiB  (%.0f ms per frame so far)\n", frame,
                            series.back().second / 1024.0,
                            frame ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frame
                                  : 0.0);
                std::fflush(stdout);
            }
            if (frame == o.count)
                break;
            if (frame % kSettingsEvery == 0)
                settings.apply(instance, frame / kSettingsEvery);
            host.render(instance, frame / 60.0);
        }
        if (library.deinstantiate(instance) != bench::ffgl::kSuccess)
            throw std::runtime_error("deinstantiate failed");
        const fuzz::GLObjectCensus after = host.census();

        double baseline = -1.0, highest = 0.0, lowest = 1e300;
        for (const auto& [frame, kib] : series) {
            if (frame < kWarmUpFrames)
                continue;
            if (baseline < 0.0)
                baseline = kib;
            highest = std::max(highest, kib);
            lowest = std::min(lowest, kib);
        }
        const double growth = baseline < 0.0 ? 0.0 : highest - baseline;
        std::printf("tev_soak_bench: after warm-up (frame %d on) resident memory stayed within %.1f to %.1f MiB; "
                    "growth %.0f KiB\n",
                    kWarmUpFrames, lowest / 1024.0, highest / 1024.0, growth);
        std::printf("tev_soak_bench: GL objects before: %s; after: %s\n", before.text().c_str(), after.text().c_str());
        const bool flat = growth <= kAllowedGrowthKiB;
        const bool clean = before == after;
        std::printf("tev_soak_bench: %s\n", flat && clean ? "flat, nothing left behind"
                                            : !flat      ? "resident memory grew after warm-up"
                                                         : "GL objects were left behind");
        return flat && clean ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tev_soak_bench: %s\n", error.what());
        return 2;
    }
}
