#pragma once
// The fixed scenes whose output is kept as reference frames: what the plug-in
// rendered before its stages were made cheaper. The recorder (record, then
// RecordReferences.cpp) and the test (ReferenceFramesTest.cpp) both take the
// scenes, the input pictures and the rendering from here, so a reference and
// its check can only differ in the plug-in library they load.
//
// Every scene renders 30 frames of a moving subject through one instance,
// with the host time advancing 1/30 s per frame and the demonstration clock
// on, so the temporal passes (stabilisation, field smoothing, motion history,
// body physics, debris) all count. Frames 10, 20 and 30 are kept, stacked
// top to bottom in one PNG per scene.
//
// Index:
// [SECTION] Scenes
// [SECTION] Input picture
// [SECTION] Rendering
// [SECTION] PNG files
// [SECTION] Comparison

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "hostkit/GLContext.h"
#include "hostkit/HostFrame.h"
#include "hostkit/HostFramebuffer.h"
#include "hostkit/Image.h"
#include "hostkit/PixelOps.h"
#include "hostkit/PluginLibrary.h"
#include "hostkit/Readback.h"
#include "hostkit/Texture.h"

// stb's own deflate is weak; zlib at its best level keeps the files small.
inline unsigned char* referenceDeflate(unsigned char* data, int length, int* outLength, int quality);
#define STBIW_ZLIB_COMPRESS referenceDeflate
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

inline unsigned char* referenceDeflate(unsigned char* data, int length, int* outLength, int)
{
    uLongf size = compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(size));  // stb frees it with free()
    if (!out || compress2(out, &size, data, static_cast<uLong>(length), Z_BEST_COMPRESSION) != Z_OK) {
        std::free(out);
        *outLength = 0;
        return nullptr;
    }
    *outLength = static_cast<int>(size);
    return out;
}

namespace reference {

// [SECTION] Scenes

constexpr int kSceneFrames = 30;
constexpr double kFrameStep = 1.0 / 30.0;
constexpr int kKeptFrames[] = {10, 20, 30};  // 1-based frame numbers
constexpr int kKeptCount = 3;

struct Setting {
    const char* name;  // parameter name as the plug-in reports it
    float value;       // option parameters: the option's index
};

struct Scene {
    std::string name;
    int width;
    int height;
    std::vector<Setting> settings;
    bool opaqueBackground = false;  // dark opaque surround (for the luma key)
    // The kept part of the output; all zero means the whole frame.
    int cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;

    int keptWidth() const { return cropWidth > 0 ? cropWidth : width; }
    int keptHeight() const { return cropHeight > 0 ? cropHeight : height; }
};

// Names the scene in test listings instead of dumping its bytes.
inline void PrintTo(const Scene& scene, std::ostream* out)
{
    *out << scene.name;
}

// Option indices of the shared parameters.
namespace option {
constexpr float kFullFrame = 0.0f, kPerson = 1.0f;
constexpr float kAlpha = 0.0f, kLumaKey = 1.0f;
constexpr float kScaleAuto = 0.0f, kScale75 = 2.0f, kScale50 = 3.0f;
constexpr float kMotion = 1.0f;
constexpr float kAutoMaterial = 1.0f;
constexpr float kFirstMaterial = 2.0f;  // Fragment; then Solid ... Digital
}  // namespace option

inline const std::vector<Scene>& scenes()
{
    static const std::vector<Scene> table = [] {
        using namespace option;
        std::vector<Scene> s;
        // Routes: direct, reduced size with the upscaling copy, debris.
        s.push_back({"Default", 192, 108, {}});
        s.push_back({"Scale50", 192, 108, {{"Render_Scale", kScale50}}});
        s.push_back({"Scale75", 192, 108, {{"Render_Scale", kScale75}}});
        const char* const materials[] = {"Fragment", "Solid",    "LeafPaper", "Water",    "Viscous",
                                         "GasFire",  "Light",    "Sparks",    "SandDust", "Digital"};
        for (size_t m = 0; m < std::size(materials); ++m)
            s.push_back({std::string("Debris") + materials[m],
                         256,
                         144,
                         {{"Material", kFirstMaterial + static_cast<float>(m)}, {"Debris", 1.0f}}});
        s.push_back({"DebrisAutoScale50", 256, 144, {{"Material", kAutoMaterial}, {"Render_Scale", kScale50}}});
        s.push_back({"DebrisNoGround", 256, 144, {{"Material", kFirstMaterial + 1}, {"Debris", 1.0f}, {"Ground", 0.0f}}});
        // Mask choices.
        s.push_back({"ScopeFullFrame", 192, 108, {{"Scope", kFullFrame}}});
        s.push_back({"LumaKey", 192, 108, {{"Mask_Source", kLumaKey}, {"Luma_Key", 0.2f}}, true});
        s.push_back({"EdgeSmoothOff", 192, 108, {{"Edge_Smooth", 0.0f}}});
        // Framework steps of the main pass.
        s.push_back({"Studio3D", 192, 108, {{"Studio_3D", 0.6f}}});
        s.push_back({"Volume3D", 192, 108, {{"Volume_3D", 0.8f}}});
        s.push_back({"MotionReveal", 192, 108, {{"Motion_Mode", kMotion}, {"Motion", 1.0f}}});
        s.push_back({"MotionRevealHalf", 192, 108, {{"Motion_Mode", kMotion}, {"Motion", 0.5f}, {"Motion_Sens", 0.9f}}});
        s.push_back({"InertiaStrong", 192, 108, {{"Inertia", 2.0f}}});
        s.push_back({"AllSteps", 192, 108,
                     {{"Studio_3D", 0.5f}, {"Volume_3D", 0.5f}, {"Motion_Mode", kMotion}, {"Inertia", 1.5f}}});
        // Where the output reads the fields smoothly: no inertia displacement
        // moving hard slit edges, the fields shown through the 3D shading.
        // These two keep the frames of the code before the blurs read texel
        // centres; every other scene was recorded again after that change,
        // since a change of a field by one unit in its last place moves hard
        // slit edges by whole pixels a few frames later (data/SOURCE).
        s.push_back({"Studio3DNoInertia", 192, 108, {{"Studio_3D", 1.0f}, {"Inertia", 0.0f}}});
        s.push_back({"Volume3DNoInertia", 192, 108, {{"Volume_3D", 1.0f}, {"Inertia", 0.0f}}});
        // Above 4,000,000 output pixels the inertia low-pass is its own pass;
        // a window on the subject's path is kept.
        Scene large{"LargeOutput", 2048, 2048, {{"Render_Scale", 1.0f}}};
        large.cropX = 880;
        large.cropY = 900;
        large.cropWidth = 256;
        large.cropHeight = 256;
        s.push_back(large);
        return s;
    }();
    return table;
}

// [SECTION] Input picture

// A subject over transparency (or over a dark opaque surround): a round body
// swinging across the frame and a limb circling it fast, both with
// anti-aliased edges, coloured with gradients and a checker so that luma,
// motion and the slits all have structure. Straight colour, top-down rows.
inline hostkit::Image sceneInput(const Scene& scene, int frame)
{
    const int w = scene.width, h = scene.height;
    hostkit::Image image(w, h);
    const double t = frame * kFrameStep;
    const double aspect = static_cast<double>(w) / h;
    const double bodyX = (0.5 + 0.28 * std::sin(2.1 * t)) * aspect, bodyY = 0.5 + 0.1 * std::sin(3.3 * t + 0.5);
    const double bodyR = 0.25;
    const double limbAngle = 4.0 * t;
    const double limbX = bodyX + 0.3 * std::cos(limbAngle), limbY = bodyY + 0.26 * std::sin(limbAngle);
    const double pixel = 1.0 / h;  // one pixel in height units
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = 1.0 - (y + 0.5) / h;
            const double px = u * aspect, py = v;
            const double body = std::hypot(px - bodyX, py - bodyY) - bodyR;
            const double lx = (px - limbX) / 0.09, ly = (py - limbY) / 0.05;
            const double limb = (std::sqrt(lx * lx + ly * ly) - 1.0) * 0.05;
            const double edge = std::min(body, limb);
            const double alpha = std::clamp(0.5 - edge / (1.5 * pixel), 0.0, 1.0);
            const bool checker = ((x * 12 / w) + (y * 8 / h)) % 2 == 0;
            double r = 0.5 + 0.45 * std::sin(6.0 * u + t), g = 0.5 + 0.45 * std::sin(5.0 * v + 2.0 + 0.7 * t),
                   b = checker ? 0.85 : 0.25;
            double a = alpha;
            if (scene.opaqueBackground) {
                r = 0.03 + (r - 0.03) * alpha;
                g = 0.04 + (g - 0.04) * alpha;
                b = 0.05 + (b - 0.05) * alpha;
                a = 1.0;
            }
            uint8_t* p = image.pixel(x, y);
            p[0] = static_cast<uint8_t>(std::lround(255.0 * r));
            p[1] = static_cast<uint8_t>(std::lround(255.0 * g));
            p[2] = static_cast<uint8_t>(std::lround(255.0 * b));
            p[3] = static_cast<uint8_t>(std::lround(255.0 * a));
        }
    }
    return image;
}

// [SECTION] Rendering

// Renders the scene's frames through a new instance in the current context;
// answers the kept frames stacked top to bottom (frame 10 on top), each the
// kept part of the output with its top row first.
inline hostkit::Image renderScene(const hostkit::PluginLibrary& plugin, const Scene& scene)
{
    const int w = scene.width, h = scene.height;
    const uintptr_t instance =
        plugin.instantiate(hostkit::ffgl::FFGLViewportStruct{0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)});
    if (instance == 0)
        throw std::runtime_error("the plug-in refused to instantiate");
    hostkit::Texture input;
    hostkit::HostFramebuffer target;
    const auto cleanUp = [&] {
        plugin.deinstantiate(instance);
        input.release();
        target.release();
    };
    try {
        for (const Setting& setting : scene.settings)
            plugin.setParameterFloat(instance, plugin.parameterIndex(setting.name), setting.value);
        input.allocate(w, h);
        target.create(w, h);

        const int kw = scene.keptWidth(), kh = scene.keptHeight();
        hostkit::Image kept(kw, kh * kKeptCount);
        int keptIndex = 0;
        for (int frame = 1; frame <= kSceneFrames; ++frame) {
            input.upload(sceneInput(scene, frame));
            if (hostkit::renderFrame(plugin, instance, input, target, frame * kFrameStep) != 0)
                throw std::runtime_error("frame " + std::to_string(frame) + " failed");
            if (keptIndex < kKeptCount && frame == kKeptFrames[keptIndex]) {
                const hostkit::Image output =
                    hostkit::readFramebuffer(target.framebuffer(), w, h, hostkit::RowOrder::TopDown);
                // The crop is given bottom-up, as GL counts rows.
                const int top = h - (scene.cropY + kh);
                for (int y = 0; y < kh; ++y)
                    std::memcpy(kept.row(keptIndex * kh + y), output.pixel(scene.cropX, top + y), kept.rowBytes());
                ++keptIndex;
            }
        }
        cleanUp();
        return kept;
    } catch (...) {
        cleanUp();
        throw;
    }
}

// [SECTION] PNG files

inline std::string referenceFileName(const Scene& scene)
{
    return scene.name + ".png";
}

inline bool writePng(const std::string& path, const hostkit::Image& image)
{
    return stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(),
                          static_cast<int>(image.rowBytes())) != 0;
}

// Empty when the file is missing or unreadable.
inline hostkit::Image readPng(const std::string& path)
{
    int w = 0, h = 0, channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!data)
        return {};
    hostkit::Image image(w, h);
    std::memcpy(image.pixels.data(), data, image.byteSize());
    stbi_image_free(data);
    return image;
}

// [SECTION] Comparison

struct FrameDifference {
    int maxChannelError = 0;  // 0..255
    double shareWithin = 1.0;  // pixels whose every channel is within the tolerance
};

// Compares the kept frame `index` of two stacks. The output must be valid
// premultiplied colour, which the recorded code did not always give (the 3D
// studio look could leave colour above alpha): the reference counts with its
// colour limited to its alpha.
inline FrameDifference compareKeptFrame(const hostkit::Image& actual, const hostkit::Image& expected, int index,
                                        int tolerance)
{
    FrameDifference d;
    const int frameHeight = expected.height / kKeptCount;
    size_t within = 0, pixels = 0;
    for (int y = index * frameHeight; y < (index + 1) * frameHeight; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const uint8_t* e = expected.pixel(x, y);
            int worst = 0;
            for (int c = 0; c < 4; ++c) {
                const int wanted = c < 3 ? std::min(e[c], e[3]) : e[3];
                worst = std::max(worst, std::abs(int(actual.pixel(x, y)[c]) - wanted));
            }
            d.maxChannelError = std::max(d.maxChannelError, worst);
            within += worst <= tolerance;
            ++pixels;
        }
    }
    d.shareWithin = pixels ? static_cast<double>(within) / pixels : 1.0;
    return d;
}

}  // namespace reference
