/*
 * Fixes the function codes, result values and memory layouts through which host and plug-in
 * exchange calls. The two sides share only numbers and byte offsets, so renumbering a code or
 * reordering a field breaks the exchange, and the compiler notices only where a static_assert
 * covers it. FFMixed carries a small value directly or the address of a larger block, such as the
 * request structs below. The asserts assume 8-byte pointers and mostly pin the places where
 * alignment decides an offset.
 */
#pragma once
// The FFGL 2 binary interface as the host speaks it (64-bit layout).

#include <cstddef>
#include <cstdint>

typedef uint32_t FFUInt32;
typedef uint32_t FFResult;

// One 64-bit value that carries either an unsigned integer (zero-extended)
// or a pointer, depending on the function code.
union FFMixed {
    // Writing this member covers only four of the eight bytes. For the zero-extended form the
    // whole value has to be cleared first, or old pointer bits may remain in the other half.
    FFUInt32 UIntValue;
    void* PointerValue;
};
static_assert(sizeof(FFMixed) == 8, "FFMixed is a 64-bit value");

inline constexpr FFResult FF_SUCCESS = 0;
// All 32 bits are set. failTextPointer() widens it without sign extension, so a failed text answer
// is the pointer 0x00000000FFFFFFFF, not a 64-bit pointer of all ones.
inline constexpr FFResult FF_FAIL = 0xFFFFFFFFu;

// Function codes.
enum : FFUInt32 {
    FF_GET_INFO = 0,
    FF_INITIALISE = 1,
    FF_DEINITIALISE = 2,
    FF_PROCESS_FRAME = 3,
    FF_GET_NUM_PARAMETERS = 4,
    FF_GET_PARAMETER_NAME = 5,
    FF_GET_PARAMETER_DEFAULT = 6,
    FF_GET_PARAMETER_DISPLAY = 7,
    FF_SET_PARAMETER = 8,
    FF_GET_PARAMETER = 9,
    FF_GET_PLUGIN_CAPS = 10,
    FF_INSTANTIATE = 11,
    FF_DEINSTANTIATE = 12,
    FF_GET_EXTENDED_INFO = 13,
    FF_PROCESS_FRAME_COPY = 14,
    FF_GET_PARAMETER_TYPE = 15,
    FF_GET_INPUT_STATUS = 16,
    FF_PROCESS_OPENGL = 17,
    FF_INSTANTIATE_GL = 18,
    FF_DEINSTANTIATE_GL = 19,
    FF_SET_TIME = 20,
    FF_CONNECT = 21,
    FF_DISCONNECT = 22,
    FF_RESIZE = 23,
    FF_GET_NUM_PARAMETER_ELEMENTS = 31,
    FF_GET_PARAMETER_USAGE = 32,
    FF_GET_PLUGIN_SHORT_NAME = 33,
    FF_INITIALISE_V2 = 34,
    FF_GET_PARAMETER_ELEMENT_NAME = 35,
    FF_GET_PARAMETER_ELEMENT_DEFAULT = 36,
    FF_SET_PARAMETER_ELEMENT_VALUE = 37,
    FF_SET_BEATINFO = 38,
    FF_SET_HOSTINFO = 39,
    FF_SET_SAMPLERATE = 40,
    FF_GET_RANGE = 41,
    FF_GET_THUMBNAIL = 42,
    FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
    FF_GET_FILE_PARAMETER_EXTENSION = 44,
    FF_GET_PARAMETER_VISIBILITY = 45,
    FF_GET_PARAMETER_EVENTS = 46,
    FF_GET_NUM_ELEMENT_SEPARATORS = 47,
    FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
    FF_ENABLE_PLUGIN_CAP = 49,
    FF_GET_PARAMETER_GROUP = 50,
    FF_GET_PARAMETER_DISPLAY_NAME = 51,
};

// Capabilities.
enum : FFUInt32 {
    FF_CAP_SET_TIME = 5,
    FF_CAP_MINIMUM_INPUT_FRAMES = 10,
    FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
    FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

// Plug-in types.
enum : FFUInt32 { FF_EFFECT = 0, FF_SOURCE = 1, FF_MIXER = 2 };

// Parameter types.
enum : FFUInt32 {
    FF_TYPE_BOOLEAN = 0,
    FF_TYPE_EVENT = 1,
    FF_TYPE_RED = 2,
    FF_TYPE_GREEN = 3,
    FF_TYPE_BLUE = 4,
    FF_TYPE_STANDARD = 10,
    FF_TYPE_OPTION = 11,
    FF_TYPE_BUFFER = 12,
    FF_TYPE_INTEGER = 13,
    FF_TYPE_FILE = 14,
    FF_TYPE_TEXT = 100,
    FF_TYPE_HUE = 200,
    FF_TYPE_SATURATION = 201,
    FF_TYPE_BRIGHTNESS = 202,
    FF_TYPE_ALPHA = 203,
};

// Parameter event bits.
enum : uint64_t {
    // Each flag is a separate bit, so several changes to one parameter combine in one mask:
    // visibility and elements give 1 | 8 = 9.
    FF_EVENT_FLAG_VISIBILITY = 1,
    FF_EVENT_FLAG_DISPLAY_NAME = 2,
    FF_EVENT_FLAG_ELEMENTS = 8,
};

struct PluginInfoStruct {
    FFUInt32 APIMajorVersion;
    FFUInt32 APIMinorVersion;
    // Neither text field is sure to end in a zero byte: registerPlugin copies up to 4 and 16
    // bytes, so a four-character identifier fills this one. Readers must stop at the field size.
    char PluginUniqueID[4];
    char PluginName[16];
    FFUInt32 PluginType;
};
static_assert(sizeof(PluginInfoStruct) == 32);
static_assert(offsetof(PluginInfoStruct, PluginName) == 12);
static_assert(offsetof(PluginInfoStruct, PluginType) == 28);

struct PluginExtendedInfoStruct {
    FFUInt32 PluginMajorVersion;
    FFUInt32 PluginMinorVersion;
    const char* Description;
    const char* About;
    // Ends at byte 28; four bytes of padding follow, because the next pointer needs 8-byte
    // alignment and starts at 32.
    FFUInt32 FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};
static_assert(sizeof(PluginExtendedInfoStruct) == 40);
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32);

struct SetParameterStruct {
    FFUInt32 ParameterNumber;
    // Starts at 8, not 4, because the union takes the alignment of its pointer member.
    FFMixed NewParameterValue;
};
static_assert(offsetof(SetParameterStruct, NewParameterValue) == 8);

struct GetParameterElementNameStruct {  // element request
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
};
static_assert(sizeof(GetParameterElementNameStruct) == 8);

struct SetParameterElementValueStruct {  // element value
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
    // The two 32-bit numbers fill the first eight bytes, so this lands at 8 without padding.
    FFMixed NewParameterValue;
};
static_assert(offsetof(SetParameterElementValueStruct, NewParameterValue) == 8);

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

struct SetHostinfoStruct {
    // Either pointer may be null; CFFGLPlugin::setHostInfo then stores an empty string.
    const char* name;
    const char* version;
};
static_assert(offsetof(SetHostinfoStruct, version) == 8);

struct RangeStruct {
    float min;
    float max;
};
struct GetRangeStruct {
    FFUInt32 parameterNumber;
    // With 4-byte members alone there is no padding, so the size is 4 + 8 = 12.
    RangeStruct range;
};
static_assert(offsetof(GetRangeStruct, range) == 4 && sizeof(GetRangeStruct) == 12);

struct GetThumbnailStruct {
    FFUInt32 width;
    FFUInt32 height;
    void* rgbaPixelBuffer;
};
static_assert(offsetof(GetThumbnailStruct, rgbaPixelBuffer) == 8);

struct ParamEventStruct {
    FFUInt32 ParameterNumber;
    // Four padding bytes precede the mask, which makes the step between entries of an event array
    // 16 bytes.
    uint64_t eventFlags;
};
static_assert(sizeof(ParamEventStruct) == 16 && offsetof(ParamEventStruct, eventFlags) == 8);

struct GetParamEventsStruct {
    FFUInt32 numEvents;
    ParamEventStruct* events;
};
static_assert(offsetof(GetParamEventsStruct, events) == 8);

struct GetStringStruct {  // text request
    FFUInt32 parameterNumber;
    char* stringBuffer;
    FFUInt32 maxToWrite;
};
static_assert(offsetof(GetStringStruct, stringBuffer) == 8);
static_assert(offsetof(GetStringStruct, maxToWrite) == 16);

struct FFGLViewportStruct {
    FFUInt32 x;
    FFUInt32 y;
    FFUInt32 width;
    FFUInt32 height;
};
static_assert(sizeof(FFGLViewportStruct) == 16);

struct FFGLTextureStruct {
    FFUInt32 Width;
    FFUInt32 Height;
    FFUInt32 HardwareWidth;
    FFUInt32 HardwareHeight;
    FFUInt32 Handle;
};
static_assert(sizeof(FFGLTextureStruct) == 20);

struct ProcessOpenGLStruct {
    FFUInt32 numInputTextures;
    // Points to pointers, not to the structs themselves: the next input is 8 bytes further on, not
    // the 20 bytes of one texture struct.
    FFGLTextureStruct** inputTextures;
    FFUInt32 HostFBO;
};
static_assert(sizeof(ProcessOpenGLStruct) == 24);
static_assert(offsetof(ProcessOpenGLStruct, inputTextures) == 8);
static_assert(offsetof(ProcessOpenGLStruct, HostFBO) == 16);
