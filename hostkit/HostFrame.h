#pragma once
// One frame as a host renders it through a loaded plug-in: its framebuffer
// bound (with the viewport over it), the host time given, then
// FF_PROCESS_OPENGL with one input texture.

#include <cstdint>

#include "hostkit/HostFramebuffer.h"
#include "hostkit/PluginLibrary.h"
#include "hostkit/Texture.h"

namespace hostkit {

// Renders `input` through `instance` into `target` at host time `hostTime`;
// answers the plug-in's result.
uint32_t renderFrame(const PluginLibrary& library, uintptr_t instance, const Texture& input,
                     const HostFramebuffer& target, double hostTime);

}  // namespace hostkit
