#pragma once
// The host side of the fuzzer: it loads the plug-in through hostkit, keeps
// two headless GL contexts, input textures and target framebuffers, runs
// calls and checks what came back.
//
// After every call: the answer against the host protocol, and the GL error
// queue of the current context. After every call that reaches GL: the GL
// state a host relies on (GLStateSnapshot). After every frame that
// succeeded: every pixel of the target is a valid premultiplied colour
// (PixelCheck). When a run finishes, every instance is deinstantiated and no
// GL object of the plug-in may be left in either context (GLObjectCensus).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hostkit/GLContext.h"
#include "hostkit/PluginLibrary.h"
#include "hostkit/Texture.h"
#include "tools/fuzz/FuzzCall.h"
#include "tools/fuzz/PluginShape.h"

namespace fuzz {

struct Outcome {
    bool skipped = false;  // the call named no live instance, or the action could not be taken
    std::string kind;      // empty when everything held: "answer", "gl-error", "gl-state", "pixels", "leak"
    std::string text;

    bool failed() const { return !kind.empty(); }
};

class FuzzHost {
public:
    static constexpr int kContextCount = 2;

    // Loads the library and makes both contexts. Throws std::runtime_error.
    explicit FuzzHost(std::string pluginPath);
    // Releases what the host made; instances still live are deinstantiated
    // first (see finish).
    ~FuzzHost();

    FuzzHost(const FuzzHost&) = delete;
    FuzzHost& operator=(const FuzzHost&) = delete;

    const PluginShape& shape() const { return shape_; }

    Outcome run(const Call& call);

    // Deinstantiates every live instance (checked like any call), then counts
    // the GL objects left in each context.
    Outcome finish();

    uint64_t framesRendered() const { return frames_; }

    // The parameter table as the library publishes it (no GL needed).
    static PluginShape learnShape(const hostkit::PluginLibrary& library);

private:
    struct Slot {
        uintptr_t handle = 0;
        int context = 0;
        std::vector<uint32_t> valueBits;  // what FF_GET_PARAMETER must answer
    };
    struct Target {
        uint32_t framebuffer = 0;
        uint32_t texture = 0;
    };
    struct ContextState {
        std::unique_ptr<hostkit::GLContext> context;
        std::map<std::pair<uint32_t, uint32_t>, hostkit::Texture> textures;            // by hardware size
        std::map<std::tuple<uint32_t, uint32_t, int>, Target> targets;                   // by size and format
        int32_t maxTextureSize = 0;
        int32_t maxViewport[2] = {0, 0};
    };

    void makeContext(int index);
    void releaseContext(int index);
    void makeCurrent(int index);
    bool acceptsViewport(int context, uint32_t width, uint32_t height) const;

    Outcome runAction(const Call& call);
    Outcome runFrame(const Call& call, Slot* slot, int context);
    uint64_t invoke(const Call& call, uintptr_t handle, std::string& problem);
    std::string checkAnswer(const Call& call, Slot* slot, int context, uint64_t answer);
    void recordValue(Slot& slot, uint32_t index, uint32_t bits) const;
    hostkit::Texture& inputTexture(ContextState& state, const InputSpec& input, uint32_t frameNumber);
    Target& target(ContextState& state, uint32_t width, uint32_t height, TargetFormat format);
    Outcome leftovers(int context);

    std::string pluginPath_;
    std::unique_ptr<hostkit::PluginLibrary> library_;
    PluginShape shape_;
    std::array<ContextState, kContextCount> contexts_;
    int current_ = -1;
    std::map<int32_t, Slot> slots_;
    uint64_t frames_ = 0;
};

}  // namespace fuzz
