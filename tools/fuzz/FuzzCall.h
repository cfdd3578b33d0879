#pragma once
// One thing a host does to a plug-in: a plugMain call with everything needed
// to build its input, or one of the few host actions around the calls
// (reloading the library, re-creating a GL context). Calls are printed one
// per line and read back, so a failing sequence can be replayed exactly.
//
// A call names instances by slot: the n-th instantiate of a sequence fills
// slot n. A call on a slot that holds no live instance when it runs (its
// instantiate was refused, removed from a replay, or the instance is gone) is
// skipped, so any subsequence of a valid sequence is valid as well.

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Host actions that are not plugMain codes.
enum HostAction : uint32_t {
    kReloadLibrary = 1000,    // unload the library and load it again (no instance is live)
    kRecreateContext = 1001,  // destroy host context `context` and make a new one (none of its instances live)
};

// A frame passes at most this many inputs; those past the second repeat it.
inline constexpr uint32_t kMaxInputCount = 8;

enum class TargetFormat : uint8_t { Rgba8, Rgba16F, Rgba32F };

// What the host's input texture shows: a disc moving with the frame number,
// seeded noise, nothing, or an opaque ramp. Always valid premultiplied colour.
enum class Picture : uint8_t { Disc, Noise, Clear, Ramp };

struct InputSpec {
    bool nullPointer = false;
    uint32_t width = 1, height = 1;                  // the picture
    uint32_t hardwareWidth = 1, hardwareHeight = 1;  // the texture it sits in
    Picture picture = Picture::Disc;

    bool operator==(const InputSpec&) const = default;
};

struct Call {
    uint32_t code = 0;
    int32_t slot = -1;       // instance slot; -1 passes a null handle
    int32_t context = 0;     // host context current for a call without a live instance
    bool nullInput = false;  // the input pointer is null
    uint32_t index = 0;      // parameter index; capability, input index, sample rate or raw input
    uint32_t element = 0;    // element, extension or separator index
    uint32_t bits = 0;       // float bits: parameter or element value, bpm
    uint32_t bits2 = 0;      // float bits: bar phase
    uint64_t timeBits = 0;   // double bits: host time
    int32_t textLength = -1; // a text input of this many characters; -1 passes a null text
    bool textInput = false;  // FF_SET_PARAMETER sends a text pointer instead of float bits
    uint32_t size = 0;       // text buffer size (50, 51); event capacity (46)
    bool nullArray = false;  // FF_GET_PARAMETER_EVENTS asks for the count only
    uint32_t viewport[4] = {0, 0, 0, 0};  // x, y, width, height: instantiate, resize, and the host viewport of a frame

    // Frames.
    uint32_t inputCount = 1;
    bool nullInputList = false;
    InputSpec inputs[2];
    uint32_t targetWidth = 1, targetHeight = 1;
    TargetFormat targetFormat = TargetFormat::Rgba8;
    uint32_t frameNumber = 0;  // animates the pictures

    bool operator==(const Call&) const = default;
};

// The FFGL name of a code (or of a host action); "unknown" otherwise.
const char* codeName(uint32_t code);

// Whether the call needs an instance's GL context: instantiate, process,
// deinstantiate.
bool isGLCall(uint32_t code);

// One line: the code, its name, then key=value fields that differ from a
// default call, and a comment with readable float values.
std::string formatCall(const Call& call);

// Reads a line written by formatCall (the name and the comment are ignored).
// False with a reason for anything else.
bool parseCall(const std::string& line, Call& call, std::string& error);

// A call file: comment lines starting with '#' (the header, one per line of
// `header`), then one call per line. Throw std::runtime_error with the path
// (and the line) on failure.
void saveCalls(const std::string& path, const std::vector<Call>& calls, const std::string& header);
std::vector<Call> loadCalls(const std::string& path);

}  // namespace fuzz
