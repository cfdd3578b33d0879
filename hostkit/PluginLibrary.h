#pragma once
// One loaded FFGL 2 plug-in library and a typed call for every function code.
//
// The typed calls only pack inputs and unpack answers; they add no policy, so
// a test can see exactly what the plug-in answered. Integer answers are the
// low 32 bits of the plug-in's 64-bit answer; float answers are those bits
// read as a float; pointer answers use all 64 bits. Where a pointer answer can
// be null or the failure value, the typed call maps both to nullptr; `call`
// gives the raw answer when the difference matters.
//
// `instance` is the handle kInstantiateGL answered (0 for none). Calls that
// reach GL (instantiate, process, deinstantiate) need the host's context
// current on the calling thread.

#include "hostkit/FFGLAbi.h"
#include "hostkit/SharedLibrary.h"

#include <cstdint>
#include <string>

namespace hostkit {

class PluginLibrary {
public:
    using PlugMainFunction = uint64_t (*)(uint32_t code, uint64_t input, uintptr_t instance);
    using LogCallback = void (*)(const char* text);
    using SetLogCallbackFunction = void (*)(LogCallback callback);

    // Loads the library (see SharedLibrary) and finds plugMain.
    // Throws std::runtime_error: "cannot load plug-in PATH: <reason>" or
    // "PATH has no plugMain".
    explicit PluginLibrary(const std::string& path);
    // Unloads the library. Instances must have been deinstantiated before.
    ~PluginLibrary();

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return path_; }

    // The raw entry point.
    ffgl::Mixed call(uint32_t code, ffgl::Mixed input, uintptr_t instance) const;

    // SetLogCallback is optional for a plug-in; false when it is not exported.
    bool hasSetLogCallback() const { return setLogCallback_ != nullptr; }
    // Calls SetLogCallback when exported; answers whether it was.
    bool setLogCallback(LogCallback callback) const;

    // --- Descriptor and lifetime of the plug-in ------------------------------
    const ffgl::PluginInfoStruct* info() const;                  // code 0
    const ffgl::PluginExtendedInfoStruct* extendedInfo() const;  // code 13
    uint32_t initialise() const;                                 // code 34
    uint32_t deinitialise() const;                               // code 2
    uint32_t pluginCaps(uint32_t capability) const;              // code 10
    const char* shortName() const;                               // code 33

    // --- Parameter descriptions (asked of the plug-in, no instance) ----------
    uint32_t numParameters() const;                        // code 4
    const char* parameterName(uint32_t index) const;      // code 5
    // The index of the parameter with this name (compared over the 16-byte
    // name field); throws std::runtime_error when the plug-in has none.
    uint32_t parameterIndex(const char* name) const;
    ffgl::Mixed parameterDefault(uint32_t index) const;   // code 6, raw
    float parameterDefaultFloat(uint32_t index) const;    // code 6, float parameters
    const char* parameterDefaultText(uint32_t index) const;  // code 6, text and file parameters
    uint32_t parameterType(uint32_t index) const;         // code 15
    uint32_t parameterUsage(uint32_t index) const;        // code 32
    // code 41: writes min and max, answers the result code.
    uint32_t range(uint32_t index, float& min, float& max) const;
    uint32_t numFileExtensions(uint32_t index) const;                       // code 43
    const char* fileExtension(uint32_t index, uint32_t extension) const;    // code 44
    uint32_t numElementSeparators(uint32_t index) const;                    // code 47
    uint32_t separatorElementIndex(uint32_t index, uint32_t separator) const;  // code 48
    // code 50: copies the group text into buffer (at most size bytes, no terminator added).
    uint32_t parameterGroup(uint32_t index, char* buffer, uint32_t size) const;
    std::string parameterGroup(uint32_t index) const;
    uint32_t thumbnail(ffgl::GetThumbnailStruct& request) const;  // code 42

    // --- Parameter descriptions that an instance may answer (0 = plug-in) ----
    uint32_t numParameterElements(uintptr_t instance, uint32_t index) const;  // code 31
    const char* parameterElementName(uintptr_t instance, uint32_t index, uint32_t element) const;  // code 35
    ffgl::Mixed parameterElementDefault(uintptr_t instance, uint32_t index, uint32_t element) const;  // code 36, raw
    float parameterElementDefaultFloat(uintptr_t instance, uint32_t index, uint32_t element) const;
    uint32_t parameterVisibility(uintptr_t instance, uint32_t index) const;  // code 45

    // --- Instances -----------------------------------------------------------
    // code 18: the new handle, or 0 when the plug-in answered failure (or null).
    uintptr_t instantiate(const ffgl::FFGLViewportStruct& viewport) const;
    uint32_t deinstantiate(uintptr_t instance) const;  // code 19
    uint32_t processOpenGL(uintptr_t instance, ffgl::ProcessOpenGLStruct& frame) const;  // code 17
    uint32_t setTime(uintptr_t instance, double seconds) const;                   // code 20
    uint32_t setBeatInfo(uintptr_t instance, float bpm, float barPhase) const;     // code 38
    uint32_t setHostInfo(uintptr_t instance, const char* name, const char* version) const;  // code 39
    uint32_t setSampleRate(uintptr_t instance, uint32_t rate) const;              // code 40
    uint32_t connect(uintptr_t instance) const;                                   // code 21
    uint32_t disconnect(uintptr_t instance) const;                                // code 22
    uint32_t resize(uintptr_t instance, const ffgl::FFGLViewportStruct& viewport) const;  // code 23
    uint32_t inputStatus(uintptr_t instance, uint32_t input) const;               // code 16
    uint32_t enablePluginCap(uintptr_t instance, uint32_t capability) const;      // code 49

    // --- Parameter values of an instance -------------------------------------
    uint32_t setParameterFloat(uintptr_t instance, uint32_t index, float value) const;       // code 8
    uint32_t setParameterText(uintptr_t instance, uint32_t index, const char* text) const;   // code 8
    float getParameterFloat(uintptr_t instance, uint32_t index) const;                       // code 9
    const char* getParameterText(uintptr_t instance, uint32_t index) const;                  // code 9
    // code 7: the plug-in's display buffer, which need not be terminated.
    const char* parameterDisplay(uintptr_t instance, uint32_t index) const;
    // code 7 as text: at most 16 characters, as the display buffer holds.
    std::string parameterDisplayText(uintptr_t instance, uint32_t index) const;
    uint32_t setParameterElementValue(uintptr_t instance, uint32_t index, uint32_t element, float value) const;  // code 37
    // code 46: with request.events null, asks for the pending count only.
    uint32_t parameterEvents(uintptr_t instance, ffgl::GetParamEventsStruct& request) const;
    // code 51: copies the display name into buffer (at most size bytes, no terminator added).
    uint32_t parameterDisplayName(uintptr_t instance, uint32_t index, char* buffer, uint32_t size) const;
    std::string parameterDisplayName(uintptr_t instance, uint32_t index) const;

private:
    const char* textAnswer(ffgl::Mixed answer) const;

    std::string path_;
    SharedLibrary library_;
    PlugMainFunction plugMain_ = nullptr;
    SetLogCallbackFunction setLogCallback_ = nullptr;
};

}  // namespace hostkit
