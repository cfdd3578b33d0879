#include "framework/SharedTargets.h"

#include <algorithm>
#include <memory>

namespace fx {

namespace {

// Set when the registry is destroyed. A host may still deinstantiate after
// that: one that releases its instances from a static object's destructor at
// exit, when the registry (made on first use, after the host's statics) has
// gone first. Never destroyed itself.
bool registryGone = false;

struct Registry {
    std::vector<SharedTargetEntry*> entries;
    ~Registry() { registryGone = true; }
};

// Destroyed when the library is unloaded (when every instance has released
// its targets and the list is empty) or the process exits. Not to be touched
// once registryGone is set.
std::vector<SharedTargetEntry*>& registry()
{
    static Registry registry;
    return registry.entries;
}

bool matches(const SharedTargetEntry& entry, platform::GLContextHandle context, int width, int height,
             GLenum internalFormat, int slot)
{
    // An entry whose target is no longer present never matches, so its holders move to another
    // entry on their next acquire.
    return entry.context == context && entry.width == width && entry.height == height &&
           entry.internalFormat == internalFormat && entry.slot == slot && entry.target.isPresent();
}

}  // namespace

const std::vector<SharedTargetEntry*>& sharedTargetEntries()
{
    return registry();
}

bool acquireSharedTarget(SharedTargetHandle& handle, int width, int height, GLenum internalFormat, int slot)
{
    const platform::GLContextHandle context = platform::currentGLContext();
    if (handle.entry && matches(*handle.entry, context, width, height, internalFormat, slot))
        return true;
    releaseSharedTarget(handle);
    if (registryGone)
        return false;  // the library is going away

    for (SharedTargetEntry* entry : registry()) {
        if (matches(*entry, context, width, height, internalFormat, slot)) {
            ++entry->refCount;
            handle.entry = entry;
            return true;
        }
    }

    auto entry = std::make_unique<SharedTargetEntry>();
    entry->context = context;
    entry->width = width;
    entry->height = height;
    entry->internalFormat = internalFormat;
    entry->slot = slot;
    entry->refCount = 1;
    if (width <= 0 || height <= 0 ||
        !entry->target.create(static_cast<GLuint>(width), static_cast<GLuint>(height), internalFormat)) {
        entry->target.release();
        return false;
    }
    registry().push_back(entry.get());
    handle.entry = entry.release();
    return true;
}

void releaseSharedTarget(SharedTargetHandle& handle)
{
    SharedTargetEntry* entry = handle.entry;
    handle.entry = nullptr;
    if (!entry)
        return;
    if (--entry->refCount >= 1)
        return;
    if (!registryGone) {
        auto& entries = registry();
        auto found = std::find(entries.begin(), entries.end(), entry);
        if (found != entries.end())
            entries.erase(found);
    }
    entry->target.release();
    delete entry;
}

}  // namespace fx
