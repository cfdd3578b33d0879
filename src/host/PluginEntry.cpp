/*
 * Turns each numeric host request into a call on a plug-in object and packs the answer into the
 * one FFMixed value the host reads. Questions about the plug-in go to the registered descriptor or
 * to a shared prototype, while work such as rendering goes to the instance whose pointer the host
 * passes as its ID. Instantiation needs the prototype first, because a new instance copies its
 * defaults, and then the GL loader before initGL. The host owns each instance from then until it
 * asks for deinstantiation; no list of live instances is kept here. Exceptions stop at
 * dispatchPlugMain and become a failure answer.
 */
#include "host/PluginEntry.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/FFGLPlugin.h"
#include "host/PluginDescriptor.h"
#include "platform/Platform.h"

// Index:
// [SECTION] Process-wide state
// [SECTION] Result packing
// [SECTION] Lifecycle (initialise, deinitialise, instantiate, deinstantiate)
// [SECTION] Parameter questions
// [SECTION] Dispatch

namespace {

// [SECTION] Process-wide state
// Every call arrives on the host's GL thread; nothing here is locked.

std::unique_ptr<CFFGLPlugin> prototypeInstance;
// Two flags keep "not tried yet" apart from "tried and failed". The loader is started at most once
// per process, so a failed start makes later instantiations fail too, and deinitialise does not
// reset either flag.
bool glLoaderAttempted = false;
bool glLoaderReady = false;
FFGLLogCallback hostLogCallback = nullptr;

// [SECTION] Result packing

FFMixed fromUInt(FFUInt32 value)
{
    FFMixed result;
    result.PointerValue = nullptr;  // zero the upper half
    result.UIntValue = value;
    return result;
}

// The float travels as its raw bits in the integer member, not as a converted number: 1.0f goes
// out as 0x3F800000, not as 1. Going through fromUInt also clears the rest of the value.
FFMixed fromFloat(float value)
{
    FFUInt32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return fromUInt(bits);
}

FFMixed fromPointer(const void* pointer)
{
    FFMixed result;
    result.PointerValue = const_cast<void*>(pointer);
    return result;
}

// Shared failure answer for replies that carry a number or a status. Questions answered with a
// string or struct pointer mostly use a null pointer instead, so pick the form that suits the
// function code.
const FFMixed kFail = fromUInt(FF_FAIL);

// Reads the input as a pointer without any check of what it points to. The function code alone
// decides T, and a null pointer stays null, so callers test the result before using it.
template <class T>
T* inputAs(FFMixed input)
{
    return static_cast<T*>(input.PointerValue);
}

// The cast is valid only because instantiate hands out a CFFGLPlugin pointer. Handing out a
// pointer to a base or derived type instead could shift the address and break this round trip.
CFFGLPlugin* instanceFrom(FFInstanceID id)
{
    return static_cast<CFFGLPlugin*>(id);
}

// [SECTION] Lifecycle

FFResult initialise()
{
    const PluginDescriptor* descriptor = registeredDescriptor();
    if (!descriptor)
        return FF_FAIL;
    // Runs on each call, even when the prototype already exists, and before the factory. A result
    // other than FF_SUCCESS is passed on unchanged and no prototype is made.
    if (descriptor->initialiseCallback) {
        if (FFResult result = descriptor->initialiseCallback(); result != FF_SUCCESS)
            return result;
    }
    // Keeps a repeated initialise from replacing the prototype, which would invalidate the name
    // and default pointers already given to the host.
    if (prototypeInstance)
        return FF_SUCCESS;
    CFFGLPlugin* created = nullptr;
    if (!descriptor->factory || descriptor->factory(&created) == FF_FAIL) {
        // The factory may have stored an object before reporting failure. Deleting a null pointer
        // does nothing, so both outcomes are covered.
        delete created;
        return FF_FAIL;
    }
    prototypeInstance.reset(created);
    // A factory can report success yet leave the pointer null; that counts as failure here.
    return prototypeInstance ? FF_SUCCESS : FF_FAIL;
}

// The prototype answers every parameter and capability question; it is made
// on first need.
CFFGLPlugin* prototype()
{
    // Goes through initialise so that the descriptor's callback runs before the factory here as
    // well. After a failure nothing is remembered, so the next question tries again.
    if (!prototypeInstance && initialise() != FF_SUCCESS)
        return nullptr;
    return prototypeInstance.get();
}

FFResult deinitialise()
{
    const PluginDescriptor* descriptor = registeredDescriptor();
    if (!descriptor)
        return FF_FAIL;
    // The prototype is destroyed before the callback runs, so its destructor still finds whatever
    // the callback tears down. A later parameter question would build a new prototype through
    // prototype().
    prototypeInstance.reset();
    if (descriptor->deinitialiseCallback)
        descriptor->deinitialiseCallback();
    return FF_SUCCESS;
}

FFMixed instantiate(const FFGLViewportStruct* viewport)
{
    const PluginDescriptor* descriptor = registeredDescriptor();
    if (!descriptor || !viewport)
        return kFail;
    // Fetched before the instance is made, since its records supply the starting values. This also
    // covers a host that instantiates without initialising first.
    CFFGLPlugin* proto = prototype();
    if (!proto)
        return kFail;

    CFFGLPlugin* created = nullptr;
    if (!descriptor->factory || descriptor->factory(&created) == FF_FAIL || !created) {
        delete created;
        return kFail;
    }
    // From here the early returns destroy the instance automatically. Until initGL is called, no
    // deInitGL is needed on those paths.
    std::unique_ptr<CFFGLPlugin> instance(created);

    // The new instance starts from the prototype's published defaults.
    for (const ParamInfo& info : proto->getParamInfos()) {
        const FFResult result = info.hasTextDefault()
                                    ? instance->setTextParameter(info.index, info.defaultText.c_str())
                                    : instance->setFloatParameter(info.index, info.defaultValue);
        // One refused default rejects the whole instance, so the host never receives one that is
        // only partly set up.
        if (result == FF_FAIL)
            return kFail;
    }

    // Started here rather than in initialise because the loader works on the current GL context,
    // and initGL may need the loaded functions.
    if (!glLoaderAttempted) {
        glLoaderAttempted = true;
        glLoaderReady = platform::startGLLoader();
    }
    if (!glLoaderReady)
        return kFail;

    FFResult initResult = FF_FAIL;
    // Caught here rather than left to dispatchPlugMain, so that deInitGL still runs after a throw
    // and can release what initGL had created up to that point.
    try {
        initResult = instance->initGL(viewport);
    } catch (...) {
        initResult = FF_FAIL;
    }
    if (initResult != FF_SUCCESS) {
        instance->deInitGL();
        return kFail;
    }
    // Ownership passes to the host as a raw pointer, which comes back as the instance ID in later
    // calls.
    return fromPointer(instance.release());
}

// The order matters: disconnect first if connected, then release GL resources while the object
// still exists, then delete. The host's ID is dangling afterwards and must not be used again.
FFResult deinstantiate(CFFGLPlugin* instance)
{
    if (instance->connected) {
        instance->disconnect();
        instance->connected = false;
    }
    instance->deInitGL();
    delete instance;
    return FF_SUCCESS;
}

// A host may render without sending FF_CONNECT, so the first frame connects the instance. The flag
// keeps later frames from connecting again until a disconnect clears it.
FFResult processFrame(CFFGLPlugin* instance, const ProcessOpenGLStruct* frame)
{
    if (!instance->connected) {
        instance->connect();
        instance->connected = true;
    }
    return instance->processOpenGL(frame);
}

FFResult changeConnection(CFFGLPlugin* instance, bool connect)
{
    const FFResult result = connect ? instance->connect() : instance->disconnect();
    if (result != FF_SUCCESS)
        return result;
    // Updated only after success, so a refused disconnect leaves the instance marked as connected
    // and deinstantiate will still disconnect it.
    instance->connected = connect;
    return FF_SUCCESS;
}

// [SECTION] Parameter questions

// The type decides between the text and the float path; it always comes from
// the prototype's record. An unknown index has no type and takes the float
// path.
bool isTextParameter(FFUInt32 index)
{
    const CFFGLPlugin* proto = prototype();
    const ParamInfo* info = proto ? proto->findParamInfo(index) : nullptr;
    return info && info->hasTextDefault();
}

FFMixed setParameter(CFFGLPlugin* instance, const SetParameterStruct* request)
{
    if (isTextParameter(request->ParameterNumber))
        return fromUInt(instance->setTextParameter(request->ParameterNumber,
                                                   static_cast<const char*>(request->NewParameterValue.PointerValue)));
    float value;
    // Undoes the packing of fromFloat: the integer member holds the float's bits, and a plain
    // conversion would turn 0x3F800000 into about 1.07 billion instead of 1.0.
    std::memcpy(&value, &request->NewParameterValue.UIntValue, sizeof value);
    return fromUInt(instance->setFloatParameter(request->ParameterNumber, value));
}

// The host has to know the parameter's type to read the answer, since a text pointer and float
// bits share the same FFMixed.
FFMixed getParameter(CFFGLPlugin* instance, FFUInt32 index)
{
    if (isTextParameter(index))
        return fromPointer(instance->getTextParameter(index));
    return fromFloat(instance->getFloatParameter(index));
}

// Records of the instance when there is one, else of the prototype.
const CFFGLPluginManager* recordsOf(CFFGLPlugin* instance)
{
    return instance ? instance : prototype();
}

// Answers null for missing records, an unknown parameter or an element out of range. With three
// elements, indices 0 to 2 are valid and 3 gives null.
const ParamInfo::Element* findElement(const CFFGLPluginManager* records, FFUInt32 index, FFUInt32 element)
{
    const ParamInfo* info = records ? records->findParamInfo(index) : nullptr;
    if (!info || element >= info->elements.size())
        return nullptr;
    return &info->elements[element];
}

// Works in two steps: with a null events array it only counts the parameters with pending events,
// so the host can size its array; with an array it fills in up to numEvents entries and reports
// how many were written.
FFMixed getParameterEvents(CFFGLPlugin* instance, GetParamEventsStruct* request)
{
    std::vector<ParamInfo>& infos = instance->getParamInfos();
    if (!request->events) {
        FFUInt32 pending = 0;
        for (const ParamInfo& info : infos)
            pending += info.pendingEvents != 0 ? 1 : 0;
        request->numEvents = pending;
        return fromUInt(FF_SUCCESS);
    }
    const FFUInt32 capacity = request->numEvents;
    FFUInt32 written = 0;
    for (ParamInfo& info : infos) {
        if (written >= capacity)
            break;
        if (info.pendingEvents == 0)
            continue;
        request->events[written].ParameterNumber = info.index;
        request->events[written].eventFlags = info.pendingEvents;
        // Cleared only once the event is delivered. With three pending and room for two, two are
        // written and cleared, and the third waits for the next call.
        info.pendingEvents = 0;
        ++written;
    }
    request->numEvents = written;
    return fromUInt(FF_SUCCESS);
}

FFMixed copyParameterText(const CFFGLPluginManager* records, const GetStringStruct* request, bool displayName)
{
    if (!request || request->maxToWrite == 0 || !request->stringBuffer)
        return kFail;
    if (!records)
        return kFail;
    const ParamInfo* info = records->findParamInfo(request->parameterNumber);
    // A named object, so that the reference below can bind to it or to the record's text without a
    // copy. An unknown parameter thus succeeds with zero bytes copied.
    const std::string empty;
    const std::string& text = !info ? empty : displayName ? info->displayName : info->group;
    // Limits the copy to the host's buffer: a 12-byte text with maxToWrite 8 gives the first 8
    // bytes.
    const size_t count = std::min<size_t>(text.size(), request->maxToWrite);
    std::memcpy(request->stringBuffer, text.data(), count);
    return fromUInt(FF_SUCCESS);
}

// [SECTION] Dispatch

FFMixed dispatch(FFUInt32 code, FFMixed input, FFInstanceID id)
{
    CFFGLPlugin* instance = instanceFrom(id);
    // Read up front for all codes, but meaningful only where the input is a plain number. For
    // codes that pass a struct it holds part of an address and must not be used.
    const FFUInt32 index = input.UIntValue;

    switch (code) {
    case FF_GET_INFO: {
        // Answered from the descriptor alone, so a host scanning plug-ins can ask this without a
        // prototype being created.
        const PluginDescriptor* d = registeredDescriptor();
        return fromPointer(d ? &d->info : nullptr);
    }
    case FF_GET_EXTENDED_INFO: {
        const PluginDescriptor* d = registeredDescriptor();
        return fromPointer(d ? &d->extendedInfo : nullptr);
    }
    case FF_INITIALISE_V2:
        return fromUInt(initialise());
    case FF_DEINITIALISE:
        return fromUInt(deinitialise());

    case FF_GET_NUM_PARAMETERS: {
        const CFFGLPlugin* proto = prototype();
        return proto ? fromUInt(proto->getNumParams()) : kFail;
    }
    case FF_GET_PARAMETER_NAME: {
        const CFFGLPlugin* proto = prototype();
        const ParamInfo* info = proto ? proto->findParamInfo(index) : nullptr;
        // Points into the prototype's record rather than to a copy, so it stays valid only while
        // the prototype lives and the name is unchanged.
        return fromPointer(info ? info->name.c_str() : nullptr);
    }
    case FF_GET_PARAMETER_DEFAULT: {
        const CFFGLPlugin* proto = prototype();
        const ParamInfo* info = proto ? proto->findParamInfo(index) : nullptr;
        if (!info)
            return kFail;
        return info->hasTextDefault() ? fromPointer(info->defaultText.c_str()) : fromFloat(info->defaultValue);
    }
    case FF_GET_PARAMETER_TYPE: {
        const CFFGLPlugin* proto = prototype();
        const ParamInfo* info = proto ? proto->findParamInfo(index) : nullptr;
        return info ? fromUInt(info->type) : kFail;
    }
    case FF_GET_PARAMETER_USAGE: {
        const CFFGLPlugin* proto = prototype();
        const ParamInfo* info = proto ? proto->findParamInfo(index) : nullptr;
        return info ? fromUInt(info->usage) : kFail;
    }
    case FF_GET_PLUGIN_CAPS: {
        const CFFGLPlugin* proto = prototype();
        return proto ? fromUInt(proto->getPluginCaps(index)) : kFail;
    }
    case FF_GET_PLUGIN_SHORT_NAME: {
        CFFGLPlugin* proto = prototype();
        return fromPointer(proto ? proto->getShortName() : nullptr);
    }
    case FF_GET_RANGE: {
        auto* request = inputAs<GetRangeStruct>(input);
        if (!request)
            return kFail;
        const CFFGLPlugin* proto = prototype();
        if (!proto)
            return kFail;
        const ParamInfo* info = proto->findParamInfo(request->parameterNumber);
        // An unknown parameter is not an error here; it gets the range 0 to 1.
        request->range = info ? info->range : RangeStruct{0.0f, 1.0f};
        return fromUInt(FF_SUCCESS);
    }
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS: {
        const CFFGLPlugin* proto = prototype();
        if (!proto)
            return kFail;
        const ParamInfo* info = proto->findParamInfo(index);
        return fromUInt(info ? static_cast<FFUInt32>(info->fileExtensions.size()) : 0);
    }
    case FF_GET_FILE_PARAMETER_EXTENSION: {
        auto* request = inputAs<GetParameterElementNameStruct>(input);
        // A null request skips prototype(), so it fails without creating anything.
        const CFFGLPlugin* proto = request ? prototype() : nullptr;
        const ParamInfo* info = proto ? proto->findParamInfo(request->ParameterNumber) : nullptr;
        if (!info || request->ElementNumber >= info->fileExtensions.size())
            return fromPointer(nullptr);
        return fromPointer(info->fileExtensions[request->ElementNumber].c_str());
    }
    case FF_GET_NUM_ELEMENT_SEPARATORS: {
        const CFFGLPlugin* proto = prototype();
        const ParamInfo* info = proto ? proto->findParamInfo(index) : nullptr;
        return fromUInt(info ? static_cast<FFUInt32>(info->separators.size()) : 0);
    }
    case FF_GET_SEPARATOR_ELEMENT_INDEX: {
        auto* request = inputAs<GetParameterElementNameStruct>(input);
        const CFFGLPlugin* proto = request ? prototype() : nullptr;
        const ParamInfo* info = proto ? proto->findParamInfo(request->ParameterNumber) : nullptr;
        if (!info || request->ElementNumber >= info->separators.size())
            return kFail;
        return fromUInt(static_cast<FFUInt32>(info->separators[request->ElementNumber]));
    }
    case FF_GET_PARAMETER_GROUP: {
        // A request that cannot be answered fails before anything is created.
        auto* request = inputAs<GetStringStruct>(input);
        if (!request || request->maxToWrite == 0 || !request->stringBuffer)
            return kFail;
        return copyParameterText(prototype(), request, false);
    }

    case FF_GET_NUM_PARAMETER_ELEMENTS: {
        // Elements and visibility can differ per instance, so the instance's own records are
        // preferred; without an ID the prototype answers.
        const CFFGLPluginManager* records = recordsOf(instance);
        const ParamInfo* info = records ? records->findParamInfo(index) : nullptr;
        return info ? fromUInt(static_cast<FFUInt32>(info->elements.size())) : kFail;
    }
    case FF_GET_PARAMETER_ELEMENT_NAME: {
        auto* request = inputAs<GetParameterElementNameStruct>(input);
        const ParamInfo::Element* element =
            request ? findElement(recordsOf(instance), request->ParameterNumber, request->ElementNumber) : nullptr;
        return fromPointer(element ? element->name.c_str() : nullptr);
    }
    case FF_GET_PARAMETER_ELEMENT_DEFAULT: {
        auto* request = inputAs<GetParameterElementNameStruct>(input);
        const ParamInfo::Element* element =
            request ? findElement(recordsOf(instance), request->ParameterNumber, request->ElementNumber) : nullptr;
        return element ? fromFloat(element->value) : kFail;
    }
    case FF_GET_PARAMETER_VISIBILITY: {
        const CFFGLPluginManager* records = recordsOf(instance);
        const ParamInfo* info = records ? records->findParamInfo(index) : nullptr;
        return info ? fromUInt(info->visible ? 1 : 0) : kFail;
    }

    case FF_INSTANTIATE_GL:
        return instantiate(inputAs<const FFGLViewportStruct>(input));
    case FF_GET_THUMBNAIL: {
        auto* request = inputAs<GetThumbnailStruct>(input);
        if (request) {
            // No thumbnail is offered. The size is zeroed as well, so a host that looks at it
            // despite the failure finds an empty picture.
            request->width = 0;
            request->height = 0;
        }
        return kFail;
    }
    default:
        break;
    }

    // Everything below acts on one instance.
    if (!instance)
        return kFail;

    switch (code) {
    case FF_DEINSTANTIATE_GL:
        return fromUInt(deinstantiate(instance));
    case FF_PROCESS_OPENGL: {
        auto* frame = inputAs<const ProcessOpenGLStruct>(input);
        return frame ? fromUInt(processFrame(instance, frame)) : kFail;
    }
    case FF_GET_PARAMETER_DISPLAY:
        return fromPointer(instance->getParameterDisplay(index));
    case FF_SET_PARAMETER: {
        auto* request = inputAs<const SetParameterStruct>(input);
        return request ? setParameter(instance, request) : kFail;
    }
    case FF_GET_PARAMETER:
        return getParameter(instance, index);
    case FF_GET_INPUT_STATUS:
        return fromUInt(instance->getInputStatus(index));
    case FF_SET_TIME: {
        // The time arrives through a pointer because a double does not fit the 32-bit integer
        // member.
        auto* seconds = inputAs<const double>(input);
        return seconds ? fromUInt(instance->setTime(*seconds)) : kFail;
    }
    case FF_CONNECT:
        return fromUInt(changeConnection(instance, true));
    case FF_DISCONNECT:
        return fromUInt(changeConnection(instance, false));
    case FF_RESIZE: {
        auto* viewport = inputAs<const FFGLViewportStruct>(input);
        return viewport ? fromUInt(instance->resize(viewport)) : kFail;
    }
    case FF_SET_PARAMETER_ELEMENT_VALUE: {
        auto* request = inputAs<const SetParameterElementValueStruct>(input);
        ParamInfo* info = request ? instance->findParamInfo(request->ParameterNumber) : nullptr;
        if (!info || request->ElementNumber >= info->elements.size())
            return kFail;
        // Copies the float's bits into this instance's own element, leaving the prototype
        // untouched. FF_GET_PARAMETER_ELEMENT_DEFAULT reads the same field when given this
        // instance's ID.
        std::memcpy(&info->elements[request->ElementNumber].value, &request->NewParameterValue.UIntValue,
                    sizeof(float));
        return fromUInt(FF_SUCCESS);
    }
    case FF_SET_BEATINFO: {
        auto* beat = inputAs<const SetBeatinfoStruct>(input);
        if (!beat)
            return kFail;
        instance->setBeatInfo(beat->bpm, beat->barPhase);
        return fromUInt(FF_SUCCESS);
    }
    case FF_SET_HOSTINFO: {
        auto* host = inputAs<const SetHostinfoStruct>(input);
        if (!host)
            return kFail;
        instance->setHostInfo(host->name, host->version);
        return fromUInt(FF_SUCCESS);
    }
    case FF_SET_SAMPLERATE:
        instance->setSampleRate(index);
        return fromUInt(FF_SUCCESS);
    case FF_GET_PARAMETER_EVENTS: {
        auto* request = inputAs<GetParamEventsStruct>(input);
        return request ? getParameterEvents(instance, request) : kFail;
    }
    case FF_ENABLE_PLUGIN_CAP:
        if (index == FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION && instance->getPluginCaps(index) == 1)
            instance->topLeftTextureEnabled = 1;
        return kFail;
    case FF_GET_PARAMETER_DISPLAY_NAME:
        return copyParameterText(instance, inputAs<GetStringStruct>(input), true);
    default:
        return kFail;
    }
}

}  // namespace

FFMixed dispatchPlugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID)
{
    // No exception may reach the host.
    try {
        return dispatch(functionCode, inputValue, instanceID);
    } catch (...) {
        return kFail;
    }
}

void storeLogCallback(FFGLLogCallback callback)
{
    hostLogCallback = callback;
}

// Reads the pointer directly instead of calling prototype(), so looking does not create one; null
// means that none exists at the moment.
const CFFGLPlugin* prototypeInstanceForInspection()
{
    return prototypeInstance.get();
}

