#pragma once
// The GStreamer element of one FFGL effect: a GstGLFilter that renders the
// effect in the pipeline's GL context, texture in, texture out.
//
// Per frame it premultiplies the input into a texture the effect reads,
// lets the effect draw into a framebuffer of its own (the FFGL host
// framebuffer), and un-premultiplies that into the output texture. The
// effect is instantiated with the element's GL context current and the
// negotiated size as viewport, instantiated again when the size changes,
// and deinstantiated when the element stops. Host time is the buffer's
// running time; beat information comes from the "bpm" property.

#include "integrations/gstreamer/LoadedEffect.h"

#include <gst/gst.h>

namespace gstffgl {

// Registers (once per process) the element type for `effect` and its
// element factory in `plugin`. `effect` must outlive the process's use of
// the type, i.e. stay loaded. Answers false when GStreamer refuses.
bool registerEffectElement(GstPlugin* plugin, LoadedEffect& effect);

}  // namespace gstffgl
