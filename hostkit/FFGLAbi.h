#pragma once
// The FFGL 2 binary interface as a host sees it, written out independently of
// the plug-in's own headers: a layout fault on one side must show up as a
// disagreement instead of being mirrored by the other side. Every structure is
// the 64-bit layout; sizes and offsets are checked at compile time.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace hostkit::ffgl {

// ---------------------------------------------------------------------------
// Values crossing plugMain
// ---------------------------------------------------------------------------

// plugMain takes and returns a 64-bit value that holds either an unsigned
// 32-bit integer (zero-extended), a float's bits in the low 4 bytes, or a
// pointer using all 64 bits. hostkit keeps it as a plain uint64_t so a stray
// upper half stays visible.
using Mixed = uint64_t;

inline constexpr uint32_t kSuccess = 0x00000000u;
inline constexpr uint32_t kFail = 0xFFFFFFFFu;
// A code that normally answers a pointer answers failure as this pointer value.
inline constexpr Mixed kFailPointer = 0x00000000FFFFFFFFull;

inline constexpr Mixed mixedFromUInt(uint32_t value) { return value; }
inline constexpr Mixed mixedFromFloat(float value) { return std::bit_cast<uint32_t>(value); }
inline Mixed mixedFromPointer(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

inline constexpr uint32_t uintFromMixed(Mixed value) { return static_cast<uint32_t>(value); }
inline constexpr float floatFromMixed(Mixed value) { return std::bit_cast<float>(static_cast<uint32_t>(value)); }
inline const void* pointerFromMixed(Mixed value) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(value)); }
// True for the two answers a pointer-returning code gives when it has nothing.
inline constexpr bool isNullOrFailPointer(Mixed value) { return value == 0 || value == kFailPointer; }

// ---------------------------------------------------------------------------
// Function codes
// ---------------------------------------------------------------------------

enum Code : uint32_t {
    kGetInfo = 0,
    kInitialise = 1,  // FFGL 1 only; an FFGL 2 plug-in answers failure
    kDeinitialise = 2,
    kProcessFrame = 3,  // FFGL 1 only
    kGetNumParameters = 4,
    kGetParameterName = 5,
    kGetParameterDefault = 6,
    kGetParameterDisplay = 7,
    kSetParameter = 8,
    kGetParameter = 9,
    kGetPluginCaps = 10,
    kInstantiate = 11,        // FFGL 1 only
    kDeinstantiate = 12,      // FFGL 1 only
    kGetExtendedInfo = 13,
    kProcessFrameCopy = 14,   // FFGL 1 only
    kGetParameterType = 15,
    kGetInputStatus = 16,
    kProcessOpenGL = 17,
    kInstantiateGL = 18,
    kDeinstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kGetNumParameterElements = 31,
    kGetParameterUsage = 32,
    kGetPluginShortName = 33,
    kInitialiseV2 = 34,
    kGetParameterElementName = 35,
    kGetParameterElementDefault = 36,
    kSetParameterElementValue = 37,
    kSetBeatInfo = 38,
    kSetHostInfo = 39,
    kSetSampleRate = 40,
    kGetRange = 41,
    kGetThumbnail = 42,
    kGetNumFileParameterExtensions = 43,
    kGetFileParameterExtension = 44,
    kGetParameterVisibility = 45,
    kGetParameterEvents = 46,
    kGetNumElementSeparators = 47,
    kGetSeparatorElementIndex = 48,
    kEnablePluginCap = 49,
    kGetParameterGroup = 50,
    kGetParameterDisplayName = 51,
};

// Capabilities asked with kGetPluginCaps and kEnablePluginCap.
enum Capability : uint32_t {
    kCapSetTime = 5,
    kCapMinimumInputFrames = 10,
    kCapMaximumInputFrames = 11,
    kCapTopLeftTextureOrientation = 16,
};

// PluginInfoStruct::PluginType.
enum PluginType : uint32_t {
    kPluginEffect = 0,
    kPluginSource = 1,
    kPluginMixer = 2,
};

// Parameter type codes answered by kGetParameterType.
enum ParameterType : uint32_t {
    kTypeBoolean = 0,
    kTypeEvent = 1,
    kTypeRed = 2,
    kTypeGreen = 3,
    kTypeBlue = 4,
    kTypeStandard = 10,
    kTypeOption = 11,
    kTypeBuffer = 12,
    kTypeInteger = 13,
    kTypeFile = 14,
    kTypeText = 100,
    kTypeHue = 200,
    kTypeSaturation = 201,
    kTypeBrightness = 202,
    kTypeAlpha = 203,
};

// Parameter usage answered by kGetParameterUsage.
enum ParameterUsage : uint32_t {
    kUsageStandard = 0,
    kUsageFFT = 1,
};

// Bits of an event entry.
enum EventBits : uint64_t {
    kEventVisibilityChanged = 1,
    kEventDisplayNameChanged = 2,
    kEventOptionElementsChanged = 8,
};

// ---------------------------------------------------------------------------
// Descriptor
// ---------------------------------------------------------------------------

struct PluginInfoStruct {
    uint32_t APIMajorVersion;
    uint32_t APIMinorVersion;
    char PluginUniqueID[4];  // not terminated
    char PluginName[16];     // NUL-padded when shorter, not terminated at 16
    uint32_t PluginType;
};
static_assert(sizeof(PluginInfoStruct) == 32);
static_assert(offsetof(PluginInfoStruct, APIMajorVersion) == 0);
static_assert(offsetof(PluginInfoStruct, APIMinorVersion) == 4);
static_assert(offsetof(PluginInfoStruct, PluginUniqueID) == 8);
static_assert(offsetof(PluginInfoStruct, PluginName) == 12);
static_assert(offsetof(PluginInfoStruct, PluginType) == 28);

struct PluginExtendedInfoStruct {
    uint32_t PluginMajorVersion;
    uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    uint32_t FreeFrameExtendedDataSize;
    const void* FreeFrameExtendedDataBlock;
};
static_assert(sizeof(PluginExtendedInfoStruct) == 40);
static_assert(offsetof(PluginExtendedInfoStruct, PluginMajorVersion) == 0);
static_assert(offsetof(PluginExtendedInfoStruct, PluginMinorVersion) == 4);
static_assert(offsetof(PluginExtendedInfoStruct, Description) == 8);
static_assert(offsetof(PluginExtendedInfoStruct, About) == 16);
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataSize) == 24);
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32);

// ---------------------------------------------------------------------------
// Inputs passed by pointer
// ---------------------------------------------------------------------------

// kSetParameter: the value is a float's bits or a pointer to NUL-terminated text.
struct SetParameterStruct {
    uint32_t ParameterNumber;
    uint32_t padding;
    Mixed NewParameterValue;
};
static_assert(sizeof(SetParameterStruct) == 16);
static_assert(offsetof(SetParameterStruct, ParameterNumber) == 0);
static_assert(offsetof(SetParameterStruct, NewParameterValue) == 8);

// Codes 35, 36, 44 and 48: the second field is an element, file-extension or
// separator index depending on the code.
struct GetParameterElementNameStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
};
static_assert(sizeof(GetParameterElementNameStruct) == 8);
static_assert(offsetof(GetParameterElementNameStruct, ParameterNumber) == 0);
static_assert(offsetof(GetParameterElementNameStruct, ElementNumber) == 4);

// kSetParameterElementValue.
struct SetParameterElementValueStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
    Mixed NewParameterValue;  // float bits in the low 4 bytes
};
static_assert(sizeof(SetParameterElementValueStruct) == 16);
static_assert(offsetof(SetParameterElementValueStruct, ParameterNumber) == 0);
static_assert(offsetof(SetParameterElementValueStruct, ElementNumber) == 4);
static_assert(offsetof(SetParameterElementValueStruct, NewParameterValue) == 8);

// kSetBeatInfo.
struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};
static_assert(sizeof(SetBeatinfoStruct) == 8);
static_assert(offsetof(SetBeatinfoStruct, bpm) == 0);
static_assert(offsetof(SetBeatinfoStruct, barPhase) == 4);

// kSetHostInfo.
struct SetHostinfoStruct {
    const char* name;
    const char* version;
};
static_assert(sizeof(SetHostinfoStruct) == 16);
static_assert(offsetof(SetHostinfoStruct, name) == 0);
static_assert(offsetof(SetHostinfoStruct, version) == 8);

// kGetRange: the plug-in writes min and max.
struct RangeStruct {
    float min;
    float max;
};
struct GetRangeStruct {
    uint32_t parameterNumber;
    RangeStruct range;
};
static_assert(sizeof(GetRangeStruct) == 12);
static_assert(offsetof(GetRangeStruct, parameterNumber) == 0);
static_assert(offsetof(GetRangeStruct, range) + offsetof(RangeStruct, min) == 4);
static_assert(offsetof(GetRangeStruct, range) + offsetof(RangeStruct, max) == 8);

// kGetThumbnail: the plug-in writes width and height; rgbaPixelBuffer is the
// host's buffer of width x height 32-bit pixels.
struct GetThumbnailStruct {
    uint32_t width;
    uint32_t height;
    void* rgbaPixelBuffer;
};
static_assert(sizeof(GetThumbnailStruct) == 16);
static_assert(offsetof(GetThumbnailStruct, width) == 0);
static_assert(offsetof(GetThumbnailStruct, height) == 4);
static_assert(offsetof(GetThumbnailStruct, rgbaPixelBuffer) == 8);

// One entry written by kGetParameterEvents.
struct ParamEventStruct {
    uint32_t ParameterNumber;
    uint32_t padding;
    uint64_t eventFlags;
};
static_assert(sizeof(ParamEventStruct) == 16);
static_assert(offsetof(ParamEventStruct, ParameterNumber) == 0);
static_assert(offsetof(ParamEventStruct, eventFlags) == 8);

// kGetParameterEvents: numEvents is the capacity on the way in and the count
// written (or, with a null array, pending) on the way out.
struct GetParamEventsStruct {
    uint32_t numEvents;
    uint32_t padding;
    ParamEventStruct* events;
};
static_assert(sizeof(GetParamEventsStruct) == 16);
static_assert(offsetof(GetParamEventsStruct, numEvents) == 0);
static_assert(offsetof(GetParamEventsStruct, events) == 8);

// kGetParameterGroup and kGetParameterDisplayName: the plug-in copies at most
// stringBufferSize bytes and writes no terminator of its own.
struct GetStringStruct {
    uint32_t parameterNumber;
    uint32_t padding;
    char* stringBuffer;
    uint32_t stringBufferSize;
    uint32_t tailPadding;
};
static_assert(sizeof(GetStringStruct) == 24);
static_assert(offsetof(GetStringStruct, parameterNumber) == 0);
static_assert(offsetof(GetStringStruct, stringBuffer) == 8);
static_assert(offsetof(GetStringStruct, stringBufferSize) == 16);

// kInstantiateGL and kResize.
struct FFGLViewportStruct {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};
static_assert(sizeof(FFGLViewportStruct) == 16);
static_assert(offsetof(FFGLViewportStruct, x) == 0);
static_assert(offsetof(FFGLViewportStruct, y) == 4);
static_assert(offsetof(FFGLViewportStruct, width) == 8);
static_assert(offsetof(FFGLViewportStruct, height) == 12);

// kSetTime takes a pointer to one double: host time in seconds.
static_assert(sizeof(double) == 8);

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

// One input texture. Width x Height is the picture; HardwareWidth x
// HardwareHeight the allocated texture it sits in, from texel (0, 0).
struct FFGLTextureStruct {
    uint32_t Width;
    uint32_t Height;
    uint32_t HardwareWidth;
    uint32_t HardwareHeight;
    uint32_t Handle;  // GL texture name, GL_TEXTURE_2D
};
static_assert(sizeof(FFGLTextureStruct) == 20);
static_assert(offsetof(FFGLTextureStruct, Width) == 0);
static_assert(offsetof(FFGLTextureStruct, Height) == 4);
static_assert(offsetof(FFGLTextureStruct, HardwareWidth) == 8);
static_assert(offsetof(FFGLTextureStruct, HardwareHeight) == 12);
static_assert(offsetof(FFGLTextureStruct, Handle) == 16);

// kProcessOpenGL. inputTextures points to numInputTextures pointers.
struct ProcessOpenGLStruct {
    uint32_t numInputTextures;
    uint32_t padding;
    FFGLTextureStruct** inputTextures;
    uint32_t HostFBO;  // the framebuffer name bound as draw framebuffer
    uint32_t tailPadding;
};
static_assert(sizeof(ProcessOpenGLStruct) == 24);
static_assert(offsetof(ProcessOpenGLStruct, numInputTextures) == 0);
static_assert(offsetof(ProcessOpenGLStruct, inputTextures) == 8);
static_assert(offsetof(ProcessOpenGLStruct, HostFBO) == 16);

}  // namespace hostkit::ffgl
