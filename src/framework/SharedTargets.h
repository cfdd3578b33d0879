#pragma once
// Render targets shared per GL context, size and format. Instances of one
// context render one after the other and consume such a target within one
// frame, so one target per (context, size, format) serves them all. A pass
// that needs several targets of one size and format at once tells them
// apart by a slot number.

#include <cstdint>
#include <vector>

#include "ffglex/RenderTarget.h"
#include "platform/Platform.h"

namespace fx {

struct SharedTargetEntry {
    platform::GLContextHandle context = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t internalFormat = GL_RGBA8;
    int32_t slot = 0;
    int32_t refCount = 0;
    ffglex::RenderTarget target;
};

// A reference to a registry entry, or empty.
struct SharedTargetHandle {
    SharedTargetEntry* entry = nullptr;

    explicit operator bool() const { return entry != nullptr; }
    const ffglex::RenderTarget* operator->() const { return &entry->target; }
    const ffglex::RenderTarget& target() const { return entry->target; }
};

// Points `handle` at a present target of that size, format and slot in the
// current context; false (handle empty) when the target cannot be created.
bool acquireSharedTarget(SharedTargetHandle& handle, int width, int height, GLenum internalFormat = GL_RGBA8,
                         int slot = 0);

// Drops the handle's reference; the last reference deletes the target in the
// current context. Safe on an empty handle.
void releaseSharedTarget(SharedTargetHandle& handle);

// The registry in order; for tests and diagnostics.
const std::vector<SharedTargetEntry*>& sharedTargetEntries();

}  // namespace fx
