#pragma once
// Counts the live GL objects of every kind in the current context, so that a
// caller can compare the counts before and after work that must leave nothing
// behind. A name counts when glIs* answers true for it; names are scanned up
// to the next name GL would hand out, which bounds every name in use.

#include <cstdint>
#include <set>
#include <string>

namespace fuzz {

struct GLObjectCensus {
    uint64_t textures = 0;
    uint64_t framebuffers = 0;
    uint64_t renderbuffers = 0;
    uint64_t buffers = 0;
    uint64_t vertexArrays = 0;
    uint64_t programs = 0;
    uint64_t shaders = 0;
    uint64_t queries = 0;
    uint64_t samplers = 0;
    uint64_t programPipelines = 0;
    uint64_t transformFeedbacks = 0;

    // Counts the objects of the current context. Names in `ignoredTextures`
    // and `ignoredFramebuffers` (the caller's own) are left out.
    static GLObjectCensus take(const std::set<uint32_t>& ignoredTextures = {},
                               const std::set<uint32_t>& ignoredFramebuffers = {});

    uint64_t total() const;
    bool operator==(const GLObjectCensus&) const = default;

    // "textures 12, framebuffers 10, ..." (kinds with a count of 0 left out).
    std::string text() const;
};

}  // namespace fuzz
