/*
 * Turns one loaded FFGL effect into a GStreamer GL filter type. Property setters only store values
 * in the element's state, under the object lock; the streaming side collects them once per frame
 * and sends them to the plug-in just before it renders. A frame passes from filterBuffers, which
 * fixes the host time, to filterTexture, which premultiplies, renders and un-premultiplies. The
 * plug-in instance and its textures belong to one picture size, so glStart must have run before
 * glSetCaps creates them, and glStop releases them. Elements of the same effect share one library
 * and take its mutex around instance calls.
 */
#include "integrations/gstreamer/EffectElement.h"

#include "integrations/gstreamer/AlphaShaders.h"
#include "integrations/gstreamer/EffectProperties.h"

#include <gst/gl/gl.h>
#include <gst/gl/gstglfuncs.h>
#include <gst/video/video.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

GST_DEBUG_CATEGORY_EXTERN(gst_ffgl_debug);
// The GST_INFO_OBJECT and GST_WARNING_OBJECT calls below log to the category this macro names.
#define GST_CAT_DEFAULT gst_ffgl_debug

namespace gstffgl {
namespace {
namespace ffgl = hostkit::ffgl;

// [SECTION] Types -------------------------------------------------------------

enum PropertyId : guint { kPropertyBpm = 1, kFirstParameterProperty };

// Used both for the initial state and for the default in the "bpm" property spec. GObject does not
// apply the default of an ordinary property to a new object, so the two must agree.
constexpr float kDefaultBpm = 120.0f;

// What one element holds. The parameter values and the tempo are set from
// any thread and guarded by the element's object lock; everything else is
// touched only on the GL thread.
struct ElementState {
    // In the same order as the class's properties table and of the same length, so one index
    // serves both. instanceInit fills it.
    std::vector<ParameterValue> values;  // one per EffectProperty
    float bpm = kDefaultBpm;

    // 0 means there is no instance; filterTexture then refuses frames and releaseInstance skips
    // the plug-in call.
    uintptr_t instance = 0;
    // The size the instance was made for, 0x0 without one. glSetCaps compares it with the new caps
    // to decide whether the instance can stay.
    int width = 0;
    int height = 0;
    // In seconds. It is kept between frames because a buffer without a timestamp counts on from
    // it.
    double hostTime = 0.0;
    GstGLShader* alphaPass = nullptr;  // premultiplies or un-premultiplies
    GstGLFramebuffer* effectTarget = nullptr;  // the FFGL host framebuffer
    GstGLMemory* effectInput = nullptr;        // premultiplied input, GL orientation
    GstGLMemory* effectOutput = nullptr;       // the effect's premultiplied result
};

// The parent must stay the first member, since GObject casts between the two structs. The state is
// a pointer because GObject allocates instances as zeroed memory and runs no C++ constructors.
struct GstFfglEffect {
    GstGLFilter parent;
    ElementState* state;
};

// One class exists per effect type, so its elements share these pointers. classInit sets both, and
// the parent class must stay the first member.
struct GstFfglEffectClass {
    GstGLFilterClass parentClass;
    LoadedEffect* effect;
    const std::vector<EffectProperty>* properties;
};

// GstGLFilter's class: the parent of every effect type.
GstGLFilterClass* gParentClass = nullptr;

GstFfglEffect* asEffect(gpointer object) {
    return static_cast<GstFfglEffect*>(object);
}

// Finds the class of the object's real type. That is how the same functions serve many effects:
// each type's class carries its own effect and property table.
GstFfglEffectClass* classOf(gpointer object) {
    return reinterpret_cast<GstFfglEffectClass*>(G_OBJECT_GET_CLASS(object));
}

const char* pluginName(gpointer object) {
    return classOf(object)->effect->description.name.c_str();
}

// [SECTION] Properties --------------------------------------------------------

// Runs access(state, property) under the object lock for a property id;
// property is null for bpm. Warns about an id the class does not have.
template <typename Access>
void accessProperty(GObject* object, guint id, GParamSpec* spec, Access access) {
    // Ids start at 1 with bpm, so parameter properties start at 2: id 2 is properties[0], id 4 is
    // properties[2]. With three properties, id 5 fails the size check and gets the warning.
    const std::vector<EffectProperty>& properties = *classOf(object)->properties;
    const EffectProperty* property = nullptr;
    if (id >= kFirstParameterProperty && id - kFirstParameterProperty < properties.size()) {
        property = &properties[id - kFirstParameterProperty];
    } else if (id != kPropertyBpm) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    GstFfglEffect* self = asEffect(object);
    // The access callback runs with the object lock held. That lock is not recursive, so the
    // callback must not take it again or emit a notification whose handler might read a property.
    GST_OBJECT_LOCK(self);
    access(*self->state, property);
    GST_OBJECT_UNLOCK(self);
}

// Stores the value without calling the plug-in, which may only be used on the GL thread. Several
// sets between two frames leave just the last one for takeFrameValues to collect.
void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    accessProperty(object, id, spec, [&](ElementState& state, const EffectProperty* property) {
        if (property == nullptr)
            state.bpm = g_value_get_float(value);
        else
            storeParameterValue(state.values[id - kFirstParameterProperty], *property->parameter, value);
    });
}

// Reads what the element holds, not what the plug-in reports, so it works without an instance or a
// GL context.
void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    accessProperty(object, id, spec, [&](ElementState& state, const EffectProperty* property) {
        if (property == nullptr)
            g_value_set_float(value, state.bpm);
        else
            loadParameterValue(state.values[id - kFirstParameterProperty], *property->parameter, value);
    });
}

// Values the next frame sends, taken under the object lock. Fired events
// read false from here on; the plug-in sees them for exactly one frame.
struct FrameValues {
    // The first member is an index into the class's properties table, not the FFGL parameter
    // index. The second is a copy, so it can be sent after the object lock is released.
    std::vector<std::pair<size_t, ParameterValue>> changed;
    // Indices into the same table, for the events that filterTexture must release once the frame
    // is drawn.
    std::vector<size_t> firedEvents;
    float bpm = kDefaultBpm;
};

// Collects the values set since the last frame and clears their pending flags. For an event set to
// true, the frame gets a copy with 1.0, the held number returns to 0.0 and the index joins
// firedEvents. A true set after this point waits for the following frame.
FrameValues takeFrameValues(GstFfglEffect* self) {
    const std::vector<EffectProperty>& properties = *classOf(self)->properties;
    FrameValues frame;
    GST_OBJECT_LOCK(self);
    for (size_t i = 0; i < self->state->values.size(); ++i) {
        ParameterValue& held = self->state->values[i];
        if (!held.pending)
            continue;
        held.pending = false;
        // The copy must be taken before the event reset below, or the plug-in would be sent 0.0
        // and the event would never fire.
        frame.changed.emplace_back(i, held);
        if (properties[i].parameter->kind == ParameterKind::Event && held.number >= 0.5f) {
            held.number = 0.0f;
            frame.firedEvents.push_back(i);
        }
    }
    frame.bpm = self->state->bpm;
    GST_OBJECT_UNLOCK(self);
    return frame;
}

// Makes the next takeFrameValues return the full set, including values that were already sent to
// an earlier instance.
void markAllValuesPending(GstFfglEffect* self) {
    GST_OBJECT_LOCK(self);
    for (ParameterValue& held : self->state->values)
        held.pending = true;
    GST_OBJECT_UNLOCK(self);
}

// [SECTION] GL resources ------------------------------------------------------

GstGLShader* buildAlphaPass(GstGLContext* context, GError** error) {
    // The stages declare GLSL 4.10 core, which matches the context version glStart insists on. On
    // failure the result is null and the reason is left in error, which the caller must clear. The
    // final nullptr ends the variadic stage list.
    return gst_gl_shader_new_link_with_stages(
        context, error,
        gst_glsl_stage_new_with_string(context, GL_VERTEX_SHADER, GST_GLSL_VERSION_410, GST_GLSL_PROFILE_CORE,
                                       kAlphaPassVS),
        gst_glsl_stage_new_with_string(context, GL_FRAGMENT_SHADER, GST_GLSL_VERSION_410, GST_GLSL_PROFILE_CORE,
                                       kAlphaPassFS),
        nullptr);
}

// Draws `input` into `output` through the alpha pass in one direction.
void runAlphaPass(GstGLFilter* filter, GstGLShader* shader, bool unpremultiply, GstGLMemory* input,
                  GstGLMemory* output) {
    // A uniform is set on the program in use, so the shader has to be bound first. One program
    // serves both directions, so the uniform is written on each pass.
    gst_gl_shader_use(shader);
    gst_gl_shader_set_uniform_1i(shader, "unpremultiply", unpremultiply ? 1 : 0);
    gst_gl_filter_render_to_target_with_shader(filter, input, output, shader);
}

// Allocates one RGBA8 2D texture of exactly the given size. The caller owns the returned reference
// and drops it with releaseTexture; the result may be null, which createInstance checks.
GstGLMemory* allocateTexture(GstGLContext* context, int width, int height) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_RGBA, static_cast<guint>(width), static_cast<guint>(height));
    GstGLMemoryAllocator* allocator = gst_gl_memory_allocator_get_default(context);
    GstGLVideoAllocationParams* params = gst_gl_video_allocation_params_new(
        context, nullptr, &info, 0, nullptr, GST_GL_TEXTURE_TARGET_2D, GST_GL_RGBA8);
    GstGLBaseMemory* memory = gst_gl_base_memory_alloc(GST_GL_BASE_MEMORY_ALLOCATOR_CAST(allocator),
                                                       reinterpret_cast<GstGLAllocationParams*>(params));
    gst_gl_allocation_params_free(reinterpret_cast<GstGLAllocationParams*>(params));
    gst_object_unref(allocator);
    return reinterpret_cast<GstGLMemory*>(memory);
}

// Takes the pointer by reference and nulls it, so a second call does nothing.
void releaseTexture(GstGLMemory*& memory) {
    if (memory != nullptr)
        gst_memory_unref(GST_MEMORY_CAST(memory));
    memory = nullptr;
}

// Deinstantiates the effect and frees the textures of its size. GL thread.
void releaseInstance(GstFfglEffect* self) {
    // Can be called in any state: without an instance it just frees whatever textures exist.
    // createInstance uses it that way to clean up after a partial failure.
    ElementState& state = *self->state;
    if (state.instance != 0) {
        LoadedEffect& effect = *classOf(self)->effect;
        // The mutex belongs to the effect, not the element, so two elements of the same effect on
        // different GL threads do not enter the plug-in at once.
        std::lock_guard<std::mutex> lock(effect.calls);
        effect.library->deinstantiate(state.instance);
        GST_INFO_OBJECT(self, "deinstantiated %s (%dx%d)", effect.description.name.c_str(), state.width,
                        state.height);
    }
    state.instance = 0;
    state.width = 0;
    state.height = 0;
    releaseTexture(state.effectInput);
    releaseTexture(state.effectOutput);
}

// Instantiates the effect for pictures of width x height with the element's
// context current. GL thread. Posts an element error and answers false when
// the plug-in refuses.
bool createInstance(GstFfglEffect* self, GstGLContext* context, int width, int height) {
    ElementState& state = *self->state;
    LoadedEffect& effect = *classOf(self)->effect;
    // Overwrites both pointers, so earlier textures must already be released. glSetCaps calls
    // releaseInstance first for that reason.
    state.effectInput = allocateTexture(context, width, height);
    state.effectOutput = allocateTexture(context, width, height);
    if (state.effectInput == nullptr || state.effectOutput == nullptr) {
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT,
                          ("Cannot allocate the %dx%d textures for FFGL plug-in \"%s\"", width, height,
                           effect.description.name.c_str()),
                          (nullptr));
        releaseInstance(self);
        return false;
    }

    const ffgl::FFGLViewportStruct viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    {
        // The enclosing block limits the lock to the plug-in calls; messages are posted and values
        // marked after it is released.
        std::lock_guard<std::mutex> lock(effect.calls);
        state.instance = effect.library->instantiate(viewport);
        if (state.instance != 0) {
            const std::string version = std::to_string(GST_VERSION_MAJOR) + "." + std::to_string(GST_VERSION_MINOR);
            effect.library->setHostInfo(state.instance, "GStreamer", version.c_str());
        }
    }
    if (state.instance == 0) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT,
                          ("FFGL plug-in \"%s\" could not be instantiated at %dx%d",
                           effect.description.name.c_str(), width, height),
                          ("FF_INSTANTIATE_GL answered FF_FAIL (%s)", effect.description.path.c_str()));
        releaseInstance(self);
        return false;
    }
    // Set only after success, so a nonzero size describes a live instance.
    state.width = width;
    state.height = height;
    // A new instance starts from the plug-in's defaults: send every value.
    markAllValuesPending(self);
    GST_INFO_OBJECT(self, "instantiated %s at %dx%d", effect.description.name.c_str(), width, height);
    return true;
}

// [SECTION] Element life ------------------------------------------------------

// An FFGL 2 effect needs OpenGL 4.1 in a core profile.
bool hasCoreProfile41(GstGLContext* context) {
    // The API bit and the version are both required: OpenGL 4.1 and 4.6 core pass, 4.0 and 3.3
    // core fail, and OpenGL ES fails whatever its version.
    gint major = 0;
    gint minor = 0;
    gst_gl_context_get_gl_version(context, &major, &minor);
    return (gst_gl_context_get_gl_api(context) & GST_GL_API_OPENGL3) != 0 && (major > 4 || (major == 4 && minor >= 1));
}

// Words for the error message in glStart, which appends the version number. That is why the last
// text ends in "version".
const char* apiName(GstGLAPI api) {
    if (api & GST_GL_API_OPENGL3)
        return "core-profile OpenGL";
    if (api & GST_GL_API_OPENGL)
        return "compatibility-profile OpenGL";
    if (api & (GST_GL_API_GLES1 | GST_GL_API_GLES2))
        return "OpenGL ES";
    return "an unknown API, version";
}

// The parent starts first. The context is then checked before any GL object is made, so an
// unsuitable one ends in a readable element error instead of a shader failure. No instance is
// created here because the picture size is not known until glSetCaps.
gboolean glStart(GstGLBaseFilter* base) {
    GstFfglEffect* self = asEffect(base);
    if (!GST_GL_BASE_FILTER_CLASS(gParentClass)->gl_start(base))
        return FALSE;
    GstGLContext* context = base->context;
    if (!hasCoreProfile41(context)) {
        gint major = 0;
        gint minor = 0;
        gst_gl_context_get_gl_version(context, &major, &minor);
        GST_ELEMENT_ERROR(self, LIBRARY, INIT,
                          ("FFGL plug-in \"%s\" needs an OpenGL 4.1 core-profile context, but GStreamer's GL "
                           "context is %s %d.%d",
                           pluginName(self), apiName(gst_gl_context_get_gl_api(context)), major, minor),
                          ("Run with GST_GL_API=opengl3 on a desktop OpenGL platform (GST_GL_PLATFORM=egl or glx)"));
        return FALSE;
    }

    ElementState& state = *self->state;
    GError* error = nullptr;
    state.alphaPass = buildAlphaPass(context, &error);
    if (state.alphaPass == nullptr) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Cannot build the alpha passes around FFGL plug-in \"%s\"",
                                                pluginName(self)),
                          ("%s", error ? error->message : "unknown reason"));
        g_clear_error(&error);
        return FALSE;
    }
    state.effectTarget = gst_gl_framebuffer_new(context);
    return TRUE;
}

// The instance, textures, shader and framebuffer need the GL context, so they go before the
// parent's own stop. The pointers are cleared as well, which lets a later glStart and glSetCaps
// build everything again.
void glStop(GstGLBaseFilter* base) {
    GstFfglEffect* self = asEffect(base);
    ElementState& state = *self->state;
    releaseInstance(self);
    gst_clear_object(&state.alphaPass);
    gst_clear_object(&state.effectTarget);
    GST_GL_BASE_FILTER_CLASS(gParentClass)->gl_stop(base);
}

gboolean glSetCaps(GstGLBaseFilter* base, GstCaps* inputCaps, GstCaps* outputCaps) {
    GstFfglEffect* self = asEffect(base);
    if (!GST_GL_BASE_FILTER_CLASS(gParentClass)->gl_set_caps(base, inputCaps, outputCaps))
        return FALSE;
    const GstVideoInfo& info = GST_GL_FILTER(base)->out_info;
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    ElementState& state = *self->state;
    // New caps often keep the size. A change of frame rate at 1920x1080 leaves the instance and
    // whatever it has accumulated alone, while a change to 1280x720 replaces it.
    if (state.instance != 0 && state.width == width && state.height == height)
        return TRUE;
    releaseInstance(self);
    // A false answer makes the caps fail; createInstance has then already posted the error and
    // released its textures.
    return createInstance(self, base->context, width, height);
}

// The size never changes through the element: what comes in goes out.
GstCaps* keepSize(GstGLFilter*, GstPadDirection, GstCaps* caps, GstCaps*) {
    // The caller takes ownership of the returned caps, so a new reference is needed even though
    // they are unchanged.
    return gst_caps_ref(caps);
}

// A GL context of the core profile is the only kind an FFGL effect can use.
// Unless the user chose an API, the pipeline's display is asked for one.
GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    // The parent goes first because it obtains the GL display during NULL to READY, and the code
    // below needs it.
    const GstStateChangeReturn result = GST_ELEMENT_CLASS(gParentClass)->change_state(element, transition);
    if (result == GST_STATE_CHANGE_FAILURE || transition != GST_STATE_CHANGE_NULL_TO_READY)
        return result;
    GstGLDisplay* display = GST_GL_BASE_FILTER(element)->display;
    // The filter is applied only if the display still allows OPENGL3, as it could otherwise leave
    // no API at all. It restricts contexts created from now on; one that already exists is caught
    // by the check in glStart.
    if (display != nullptr && g_getenv("GST_GL_API") == nullptr &&
        (gst_gl_display_get_gl_api(display) & GST_GL_API_OPENGL3) != 0)
        gst_gl_display_filter_gl_api(display, GST_GL_API_OPENGL3);
    return result;
}

// Controlled properties take their values for the buffer's stream time.
void beforeTransform(GstBaseTransform* transform, GstBuffer* buffer) {
    // Runs before the frame is filtered. Syncing goes through setProperty, which marks the
    // controlled values pending, so takeFrameValues picks them up for this same buffer. A buffer
    // with no valid stream time leaves the values as they are.
    const GstClockTime streamTime =
        gst_segment_to_stream_time(&transform->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (GST_CLOCK_TIME_IS_VALID(streamTime))
        gst_object_sync_values(GST_OBJECT(transform), streamTime);
}

// [SECTION] One frame ---------------------------------------------------------

// Host time is the buffer's running time: a file renders the same every
// time, a live source follows the pipeline clock. A buffer without a time
// continues from the previous one.
double hostTimeOf(GstGLFilter* filter, GstBuffer* buffer, double previous) {
    GstBaseTransform* transform = GST_BASE_TRANSFORM(filter);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (GST_CLOCK_TIME_IS_VALID(pts)) {
        // The running time is invalid for a timestamp outside the segment. Such a buffer falls
        // through to the duration rule below.
        const guint64 runningTime = gst_segment_to_running_time(&transform->segment, GST_FORMAT_TIME, pts);
        if (GST_CLOCK_TIME_IS_VALID(runningTime))
            return static_cast<double>(runningTime) / GST_SECOND;
    }
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    // With a previous time of 2.0 s and a duration of 40 ms the result is 2.04 s. Without a
    // duration the time stands still.
    return previous + (GST_CLOCK_TIME_IS_VALID(duration) ? static_cast<double>(duration) / GST_SECOND : 0.0);
}

// Where in a 4/4 bar host time is at this tempo: 0 at the start of a bar.
float barPhase(double seconds, float bpm) {
    // Seconds times beats per second gives beats, and four beats make a bar. At 120 bpm, 3 s is 6
    // beats or 1.5 bars, so the phase is 0.5; at 4 s it is back to 0.
    const double bars = seconds * bpm / 60.0 / 4.0;
    return static_cast<float>(bars - std::floor(bars));
}

// Carries the arguments through the single pointer of the framebuffer callback. It sits on
// filterTexture's stack and owns nothing, which suffices because the draw call returns only after
// renderEffect has.
struct EffectCall {
    const GstGLFuncs* gl;
    const hostkit::PluginLibrary* library;
    uintptr_t instance;
    GstGLMemory* input;
    guint hostFramebuffer;
};

// Runs with the FFGL host framebuffer bound and its viewport set. The host
// part of the GL state is set here, so nothing a GStreamer element left
// behind reaches the plug-in.
gboolean renderEffect(gpointer data) {
    const EffectCall& call = *static_cast<const EffectCall*>(data);
    const GstGLFuncs* gl = call.gl;
    gl->UseProgram(0);
    if (gl->BindVertexArray)
        gl->BindVertexArray(0);
    gl->ActiveTexture(GL_TEXTURE0);
    gl->BindTexture(GL_TEXTURE_2D, 0);
    gl->Disable(GL_BLEND);
    gl->Disable(GL_SCISSOR_TEST);
    gl->Disable(GL_DEPTH_TEST);
    // The colour mask and the scissor test also limit glClear, so both are reset before it.
    // Otherwise parts of the previous frame could remain in the target.
    gl->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->Clear(GL_COLOR_BUFFER_BIT);

    ffgl::FFGLTextureStruct input{};
    input.Width = static_cast<uint32_t>(gst_gl_memory_get_texture_width(call.input));
    input.Height = static_cast<uint32_t>(gst_gl_memory_get_texture_height(call.input));
    // allocateTexture makes the texture exactly as large as the picture, so there is no padding
    // and the hardware size equals the picture size.
    input.HardwareWidth = input.Width;
    input.HardwareHeight = input.Height;
    input.Handle = gst_gl_memory_get_texture_id(call.input);
    ffgl::FFGLTextureStruct* inputs[] = {&input};
    ffgl::ProcessOpenGLStruct frame{};
    frame.numInputTextures = 1;
    frame.inputTextures = inputs;
    // The plug-in may bind framebuffers of its own while drawing; this id lets it return to the
    // host's target.
    frame.HostFBO = call.hostFramebuffer;
    // The result is kept rather than returned at once, so the GL state is restored after a failed
    // render too.
    const bool rendered = call.library->processOpenGL(call.instance, frame) == ffgl::kSuccess;

    // What the alpha pass after the effect relies on.
    gl->ActiveTexture(GL_TEXTURE0);
    gl->Disable(GL_BLEND);
    gl->Disable(GL_SCISSOR_TEST);
    gl->Disable(GL_DEPTH_TEST);
    return rendered;
}

// Maps internal GL memory for GL access, so GstGL knows where its content is.
class GLMapping {
public:
    GLMapping(GstGLMemory* memory, GstMapFlags access)
        : memory_(GST_MEMORY_CAST(memory)),
          mapped_(gst_memory_map(memory_, &info_, static_cast<GstMapFlags>(access | GST_MAP_GL))) {}
    ~GLMapping() {
        // Only a successful map may be undone. A copy would unmap the same memory twice, which is
        // why copying is deleted.
        if (mapped_)
            gst_memory_unmap(memory_, &info_);
    }
    GLMapping(const GLMapping&) = delete;
    GLMapping& operator=(const GLMapping&) = delete;
    bool mapped() const { return mapped_; }

private:
    // The declaration order matters, because members are initialised in it. The map call that sets
    // mapped_ needs memory_ and fills info_; if info_ came later, its own initialiser would wipe
    // the map data.
    GstMemory* memory_;
    GstMapInfo info_{};
    bool mapped_;
};

gboolean filterTexture(GstGLFilter* filter, GstGLMemory* input, GstGLMemory* output) {
    GstFfglEffect* self = asEffect(filter);
    ElementState& state = *self->state;
    LoadedEffect& effect = *classOf(self)->effect;
    const std::vector<EffectProperty>& properties = *classOf(self)->properties;
    if (state.instance == 0)
        return FALSE;  // the failed instantiation already posted its error
    // Comes after the instance check, so values set while there is no instance stay pending.
    const FrameValues values = takeFrameValues(self);
    GstGLContext* context = GST_GL_BASE_FILTER(filter)->context;

    bool rendered = false;
    {
        // Both mappings end with this block. The output's write access has to be finished before
        // the same texture is mapped for reading below.
        GLMapping effectInput(state.effectInput, GST_MAP_WRITE);
        GLMapping effectOutput(state.effectOutput, GST_MAP_WRITE);
        if (!effectInput.mapped() || !effectOutput.mapped()) {
            GST_ELEMENT_ERROR(self, RESOURCE, FAILED,
                              ("Cannot map the textures of FFGL plug-in \"%s\"", effect.description.name.c_str()),
                              (nullptr));
            return FALSE;
        }
        // Runs before the plug-in lock is taken, so other elements of this effect are not held up
        // by it. A straight red of 1.0 at alpha 0.5 becomes 0.5 here.
        runAlphaPass(filter, state.alphaPass, false, input, state.effectInput);

        std::lock_guard<std::mutex> lock(effect.calls);
        const hostkit::PluginLibrary& library = *effect.library;
        // Values go out before the draw, so they affect this frame. A refused value is only logged
        // and the frame still renders.
        for (const auto& [index, held] : values.changed)
            if (sendParameterValue(library, state.instance, *properties[index].parameter, held) != ffgl::kSuccess)
                GST_WARNING_OBJECT(self, "%s refused the value of %s", effect.description.name.c_str(),
                                   properties[index].parameter->name.c_str());
        library.setTime(state.instance, state.hostTime);
        library.setBeatInfo(state.instance, values.bpm, barPhase(state.hostTime, values.bpm));

        EffectCall call{context->gl_vtable, &library, state.instance, state.effectInput,
                        gst_gl_framebuffer_get_id(state.effectTarget)};
        // Attaches effectOutput to the host framebuffer, sets the viewport, runs renderEffect and
        // passes on its answer.
        rendered = gst_gl_framebuffer_draw_to_texture(state.effectTarget, state.effectOutput, renderEffect, &call);
        // An event lasts one frame: the plug-in sees it released afterwards.
        for (size_t index : values.firedEvents)
            library.setParameterFloat(state.instance, properties[index].parameter->index, 0.0f);
    }
    // Tells listeners that the event property reads false again. Both the object lock and the
    // plug-in mutex are free by now, so a handler may get or set properties. It also runs for a
    // frame that failed to render.
    for (size_t index : values.firedEvents)
        g_object_notify_by_pspec(G_OBJECT(self), properties[index].spec);

    if (!rendered) {
        GST_ELEMENT_ERROR(self, LIBRARY, FAILED,
                          ("FFGL plug-in \"%s\" failed to render a frame", effect.description.name.c_str()),
                          ("FF_PROCESS_OPENGL answered FF_FAIL at host time %.3f s (%s)", state.hostTime,
                           effect.description.path.c_str()));
        return FALSE;
    }
    // Maps the finished result for reading, so GstGL treats the texture as the source of the last
    // pass.
    GLMapping effectOutput(state.effectOutput, GST_MAP_READ);
    runAlphaPass(filter, state.alphaPass, true, state.effectOutput, output);
    // A program still in use outlives its deletion: leave none in use.
    gst_gl_context_clear_shader(context);
    return TRUE;
}

gboolean filterBuffers(GstGLFilter* filter, GstBuffer* input, GstBuffer* output) {
    ElementState& state = *asEffect(filter)->state;
    // Stored in the state because filterTexture receives only textures and cannot see the buffer's
    // timestamps. It must be set before the call below, which leads there.
    state.hostTime = hostTimeOf(filter, input, state.hostTime);
    return gst_gl_filter_filter_texture(filter, input, output);
}

// [SECTION] Type --------------------------------------------------------------

std::string elementDescription(const EffectDescription& effect) {
    std::string text = "FFGL " + std::to_string(effect.apiMajor) + "." + std::to_string(effect.apiMinor) +
                       " effect \"" + effect.name + "\" (" + effect.uniqueId + ", version " +
                       std::to_string(effect.versionMajor) + "." + std::to_string(effect.versionMinor) + ") from " +
                       effect.path + ".";
    // The description is optional in the plug-in, so it is added only when there is one.
    if (!effect.description.empty())
        text += " " + effect.description + ".";
    text += " Straight-alpha RGBA in and out: the element premultiplies the picture before the effect and "
            "un-premultiplies the result, as FFGL effects work on premultiplied colour. Needs an OpenGL 4.1 "
            "core-profile GL context; host time is the buffer's running time.";
    return text;
}

// Deleting the state frees neither the plug-in instance nor the GL objects, since it holds them as
// plain handles. glStop has to release those while the context exists.
void finalize(GObject* object) {
    GstFfglEffect* self = asEffect(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(gParentClass)->finalize(object);
}

// Adds one default value per installed property, in table order, so values[i] always belongs to
// properties[i].
void instanceInit(GTypeInstance* instance, gpointer classPointer) {
    GstFfglEffect* self = asEffect(instance);
    const auto* klass = static_cast<GstFfglEffectClass*>(classPointer);
    self->state = new ElementState;
    for (const EffectProperty& property : *klass->properties)
        self->state->values.push_back(defaultParameterValue(*property.parameter));
}

// Runs once per effect type, with the LoadedEffect that registerEffectElement put into class_data.
void classInit(gpointer classPointer, gpointer data) {
    auto* klass = static_cast<GstFfglEffectClass*>(classPointer);
    auto* effect = static_cast<LoadedEffect*>(data);
    klass->effect = effect;

    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    objectClass->finalize = finalize;
    // Installed before the effect's parameters, so "bpm" is among the taken names when those are
    // chosen. Its strings are literals, which is what allows G_PARAM_STATIC_STRINGS.
    g_object_class_install_property(
        objectClass, kPropertyBpm,
        g_param_spec_float("bpm", "BPM",
                           "Tempo sent to the effect as beat information; the bar phase follows host time in 4/4",
                           1.0f, 999.0f, kDefaultBpm,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                    GST_PARAM_CONTROLLABLE | GST_PARAM_MUTABLE_PLAYING)));
    // The class lives as long as the process; so does its property table.
    klass->properties = new std::vector<EffectProperty>(
        installEffectProperties(objectClass, effect->description, effect->typeName, kFirstParameterProperty));

    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    const std::string longName = "FFGL " + effect->description.name;
    const std::string author = effect->description.about.empty() ? "unknown" : effect->description.about;
    // GStreamer copies these strings, so the temporaries may go when the call ends.
    gst_element_class_set_metadata(elementClass, longName.c_str(), "Filter/Effect/Video",
                                   elementDescription(effect->description).c_str(), author.c_str());
    elementClass->change_state = changeState;
    gst_gl_filter_add_rgba_pad_templates(GST_GL_FILTER_CLASS(klass));

    // From here on the overrides tie the functions above to the base classes. The GL start, stop
    // and caps functions call the parent's version themselves.
    GST_BASE_TRANSFORM_CLASS(klass)->before_transform = beforeTransform;
    GstGLBaseFilterClass* baseClass = GST_GL_BASE_FILTER_CLASS(klass);
    baseClass->gl_start = glStart;
    baseClass->gl_stop = glStop;
    baseClass->gl_set_caps = glSetCaps;
    GstGLFilterClass* filterClass = GST_GL_FILTER_CLASS(klass);
    filterClass->filter = filterBuffers;
    filterClass->filter_texture = filterTexture;
    filterClass->transform_internal_caps = keepSize;
}

}  // namespace

bool registerEffectElement(GstPlugin* plugin, LoadedEffect& effect) {
    // The reference is kept for good, because the overrides chain up through this pointer.
    if (gParentClass == nullptr)
        gParentClass = static_cast<GstGLFilterClass*>(g_type_class_ref(GST_TYPE_GL_FILTER));
    // A type name can be registered only once per process, so a repeated call reuses the type and
    // just adds the factory.
    GType type = g_type_from_name(effect.typeName.c_str());
    if (type == 0) {
        GTypeInfo info{};
        info.class_size = sizeof(GstFfglEffectClass);
        info.class_init = classInit;
        // GObject hands this pointer to classInit when the class is first used, which may be long
        // after this call returns. The effect must therefore keep its address.
        info.class_data = &effect;
        info.instance_size = sizeof(GstFfglEffect);
        info.instance_init = instanceInit;
        type = g_type_register_static(GST_TYPE_GL_FILTER, effect.typeName.c_str(), &info, static_cast<GTypeFlags>(0));
    }
    // Rank none keeps the element out of automatic plugging; it is used only when asked for by
    // name.
    return type != 0 && gst_element_register(plugin, effect.elementName.c_str(), GST_RANK_NONE, type);
}

}  // namespace gstffgl
