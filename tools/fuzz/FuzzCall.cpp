/*
 * Turns fuzz calls into lines of text and back, so that a sequence can be saved, edited by hand
 * and replayed. Formatting writes the code, a readable name and then key=value fields, mostly
 * those that differ from a default Call. Parsing starts from a default Call and overwrites what
 * the line names, so both directions depend on the same defaults. Floats and times travel as raw
 * hexadecimal bits, with the decimal value only in a trailing # comment. Saving and loading apply
 * this line by line to a file and throw std::runtime_error on failure, while the parse helpers
 * return false.
 */
#include "tools/fuzz/FuzzCall.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fuzz {
namespace {

struct CodeName {
    uint32_t code;
    const char* name;
};

// Names are for the reader of a saved file; parsing goes by the number alone. Codes missing here,
// such as 24 to 30, print as "unknown" and still reload. Names must contain neither '=' nor a
// space nor '#', or parseCall would misread the line.
constexpr CodeName kCodeNames[] = {
    {0, "FF_GET_INFO"},
    {1, "FF_INITIALISE"},
    {2, "FF_DEINITIALISE"},
    {3, "FF_PROCESS_FRAME"},
    {4, "FF_GET_NUM_PARAMETERS"},
    {5, "FF_GET_PARAMETER_NAME"},
    {6, "FF_GET_PARAMETER_DEFAULT"},
    {7, "FF_GET_PARAMETER_DISPLAY"},
    {8, "FF_SET_PARAMETER"},
    {9, "FF_GET_PARAMETER"},
    {10, "FF_GET_PLUGIN_CAPS"},
    {11, "FF_INSTANTIATE"},
    {12, "FF_DEINSTANTIATE"},
    {13, "FF_GET_EXTENDED_INFO"},
    {14, "FF_PROCESS_FRAME_COPY"},
    {15, "FF_GET_PARAMETER_TYPE"},
    {16, "FF_GET_INPUT_STATUS"},
    {17, "FF_PROCESS_OPENGL"},
    {18, "FF_INSTANTIATE_GL"},
    {19, "FF_DEINSTANTIATE_GL"},
    {20, "FF_SET_TIME"},
    {21, "FF_CONNECT"},
    {22, "FF_DISCONNECT"},
    {23, "FF_RESIZE"},
    {31, "FF_GET_NUM_PARAMETER_ELEMENTS"},
    {32, "FF_GET_PARAMETER_USAGE"},
    {33, "FF_GET_PLUGIN_SHORT_NAME"},
    {34, "FF_INITIALISE_V2"},
    {35, "FF_GET_PARAMETER_ELEMENT_NAME"},
    {36, "FF_GET_PARAMETER_ELEMENT_DEFAULT"},
    {37, "FF_SET_PARAMETER_ELEMENT_VALUE"},
    {38, "FF_SET_BEATINFO"},
    {39, "FF_SET_HOSTINFO"},
    {40, "FF_SET_SAMPLERATE"},
    {41, "FF_GET_RANGE"},
    {42, "FF_GET_THUMBNAIL"},
    {43, "FF_GET_NUM_FILE_PARAMETER_EXTENSIONS"},
    {44, "FF_GET_FILE_PARAMETER_EXTENSION"},
    {45, "FF_GET_PARAMETER_VISIBILITY"},
    {46, "FF_GET_PARAMETER_EVENTS"},
    {47, "FF_GET_NUM_ELEMENT_SEPARATORS"},
    {48, "FF_GET_SEPARATOR_ELEMENT_INDEX"},
    {49, "FF_ENABLE_PLUGIN_CAP"},
    {50, "FF_GET_PARAMETER_GROUP"},
    {51, "FF_GET_PARAMETER_DISPLAY_NAME"},
    {kReloadLibrary, "reload-library"},
    {kRecreateContext, "recreate-context"},
};

// These spellings are part of the file format, since parseTarget compares against them. A new
// format needs a case here and an entry in parseTarget's list; the "?" fallback matches nothing
// there, so such a line would not load.
const char* formatName(TargetFormat format)
{
    switch (format) {
    case TargetFormat::Rgba8:
        return "rgba8";
    case TargetFormat::Rgba16F:
        return "rgba16f";
    case TargetFormat::Rgba32F:
        return "rgba32f";
    }
    return "?";
}

// Shared with parseInput, which finds a picture by comparing these names, so a new picture has to
// be added in both places.
const char* pictureName(Picture picture)
{
    switch (picture) {
    case Picture::Disc:
        return "disc";
    case Picture::Noise:
        return "noise";
    case Picture::Clear:
        return "clear";
    case Picture::Ramp:
        return "ramp";
    }
    return "?";
}

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

// Nine significant digits are enough to tell any two finite floats apart. A NaN's payload is lost
// in this text, which is why the hex bits are the value that gets reloaded.
std::string readableFloat(uint32_t bits)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(std::bit_cast<float>(bits)));
    return text;
}

// Same idea as readableFloat, with the 17 digits a double needs.
std::string readableDouble(uint64_t bits)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", std::bit_cast<double>(bits));
    return text;
}

// Gives "null" or "WxH/HWxHH:picture", for example "640x480/1024x512:noise". For a null input the
// sizes and picture are dropped, so they come back as defaults.
std::string formatInput(const InputSpec& input)
{
    if (input.nullPointer)
        return "null";
    return std::to_string(input.width) + "x" + std::to_string(input.height) + "/" +
           std::to_string(input.hardwareWidth) + "x" + std::to_string(input.hardwareHeight) + ":" +
           pictureName(input.picture);
}

// Base 0 accepts decimal, 0x hex and octal with a leading 0, so "010" is 8. The value may be
// written even when the result is false.
bool parseUnsigned(const std::string& text, uint64_t& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 0);
    // The whole text must be consumed. The minus sign needs its own test because strtoull wraps
    // "-1" to the largest value without reporting an error.
    return errno == 0 && end && *end == '\0' && text[0] != '-';
}

// Parses in 64 bits first so that 4294967296 is refused rather than cut down to 0. The target is
// left alone on failure.
bool parseU32(const std::string& text, uint32_t& value)
{
    uint64_t wide = 0;
    if (!parseUnsigned(text, wide) || wide > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

// Decimal only, unlike parseU32: "0x10" stops at the x and fails. The empty text is tested
// separately because strtoll returns 0 for it with end already at the terminator.
bool parseI32(const std::string& text, int32_t& value)
{
    char* end = nullptr;
    errno = 0;
    const long long wide = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || !end || *end != '\0' || wide < INT32_MIN || wide > INT32_MAX)
        return false;
    value = static_cast<int32_t>(wide);
    return true;
}

bool parseBool(const std::string& text, bool& value)
{
    if (text == "1" || text == "0") {
        value = text == "1";
        return true;
    }
    return false;
}

// "WxH" into two numbers.
bool parseSize(const std::string& text, uint32_t& width, uint32_t& height)
{
    // Splits at the first x, so "0x10" means width 0 and height 10, not a hex number. A width
    // therefore can't be given in hex.
    const size_t x = text.find('x');
    return x != std::string::npos && parseU32(text.substr(0, x), width) && parseU32(text.substr(x + 1), height);
}

// Reverses formatInput. The input is reset first, so nothing from an earlier value of the same key
// survives.
bool parseInput(const std::string& text, InputSpec& input)
{
    input = InputSpec{};
    if (text == "null") {
        input.nullPointer = true;
        return true;
    }
    const size_t slash = text.find('/');
    const size_t colon = text.find(':');
    if (slash == std::string::npos || colon == std::string::npos || colon < slash)
        return false;
    // The length between the separators excludes both: in "640x480/1024x512:noise" the slash is at
    // 7 and the colon at 16, so 8 characters are taken.
    if (!parseSize(text.substr(0, slash), input.width, input.height) ||
        !parseSize(text.substr(slash + 1, colon - slash - 1), input.hardwareWidth, input.hardwareHeight))
        return false;
    const std::string picture = text.substr(colon + 1);
    for (Picture p : {Picture::Disc, Picture::Noise, Picture::Clear, Picture::Ramp}) {
        if (picture == pictureName(p)) {
            input.picture = p;
            return true;
        }
    }
    return false;
}

// Reads "WxH:format", such as "1920x1080:rgba16f". The size is stored before the format is
// checked, so a false result can leave the call half changed.
bool parseTarget(const std::string& text, Call& call)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !parseSize(text.substr(0, colon), call.targetWidth, call.targetHeight))
        return false;
    const std::string format = text.substr(colon + 1);
    for (TargetFormat f : {TargetFormat::Rgba8, TargetFormat::Rgba16F, TargetFormat::Rgba32F}) {
        if (format == formatName(f)) {
            call.targetFormat = f;
            return true;
        }
    }
    return false;
}

bool parseViewport(const std::string& text, uint32_t viewport[4])
{
    std::stringstream stream(text);
    std::string part;
    for (int i = 0; i < 4; ++i) {
        if (!std::getline(stream, part, ',') || !parseU32(part, viewport[i]))
            return false;
    }
    // A fifth number leaves characters unread after the fourth comma, and the text is refused.
    return stream.peek() == std::char_traits<char>::eof();
}

}  // namespace

const char* codeName(uint32_t code)
{
    for (const CodeName& entry : kCodeNames)
        if (entry.code == code)
            return entry.name;
    return "unknown";
}

bool isGLCall(uint32_t code)
{
    return code == 17 || code == 18 || code == 19;
}

std::string formatCall(const Call& call)
{
    // The reference for leaving fields out. It must be built the same way as the Call that
    // parseCall starts from, or omitted fields would reload with other values.
    const Call plain;
    std::string line = std::to_string(call.code) + " " + codeName(call.code);
    std::string comment;
    // Keys passed here have to match the chain in parseCall, which rejects a key it doesn't know.
    // Values must hold no spaces or '#'.
    const auto field = [&](const char* key, const std::string& value) {
        line += " ";
        line += key;
        line += "=";
        line += value;
    };
    if (call.slot != plain.slot)
        field("slot", std::to_string(call.slot));
    if (call.context != plain.context)
        field("ctx", std::to_string(call.context));
    if (call.nullInput)
        field("null_input", "1");
    if (call.index != plain.index)
        field("index", std::to_string(call.index));
    if (call.element != plain.element)
        field("element", std::to_string(call.element));
    // Comparing bits rather than floats keeps NaN equal to itself and tells -0 from 0. Bits
    // 0x3f000000 are written as "bits=0x3f000000" with "value 0.5" in the comment.
    if (call.bits != plain.bits) {
        field("bits", hex(call.bits));
        comment += " value " + readableFloat(call.bits);
    }
    if (call.bits2 != plain.bits2) {
        field("bits2", hex(call.bits2));
        comment += " phase " + readableFloat(call.bits2);
    }
    if (call.timeBits != plain.timeBits) {
        field("time", hex(call.timeBits));
        comment += " time " + readableDouble(call.timeBits);
    }
    if (call.textLength != plain.textLength)
        field("text", std::to_string(call.textLength));
    if (call.textInput)
        field("text_input", "1");
    if (call.size != plain.size)
        field("size", std::to_string(call.size));
    if (call.nullArray)
        field("null_array", "1");
    if (!std::equal(std::begin(call.viewport), std::end(call.viewport), std::begin(plain.viewport)))
        field("vp", std::to_string(call.viewport[0]) + "," + std::to_string(call.viewport[1]) + "," +
                        std::to_string(call.viewport[2]) + "," + std::to_string(call.viewport[3]));
    // Inputs, target and frame number are written for code 17 only; on other codes they are
    // dropped and reload as defaults. The count, target and frame appear even at their defaults,
    // and in0 and in1 are written independently of the count.
    if (call.code == 17) {
        field("inputs", std::to_string(call.inputCount));
        if (call.nullInputList)
            field("null_list", "1");
        for (uint32_t i = 0; i < 2; ++i)
            if (!(call.inputs[i] == plain.inputs[i]))
                field(i == 0 ? "in0" : "in1", formatInput(call.inputs[i]));
        field("target", std::to_string(call.targetWidth) + "x" + std::to_string(call.targetHeight) + ":" +
                            formatName(call.targetFormat));
        field("frame", std::to_string(call.frameNumber));
    }
    if (!comment.empty())
        line += "  #" + comment;
    return line;
}

// Reads one line into a fresh Call. On failure it sets the error text and may leave the call
// partly filled; on success the error text is not touched.
bool parseCall(const std::string& fullLine, Call& call, std::string& error)
{
    call = Call{};
    // Cuts off the readable comment, so editing the decimal value there changes nothing; only the
    // hex field counts. Without a '#', find gives npos and the whole line is kept.
    std::string line = fullLine.substr(0, fullLine.find('#'));
    std::stringstream stream(line);
    std::string token;
    if (!(stream >> token) || !parseU32(token, call.code)) {
        error = "a call starts with its code";
        return false;
    }
    while (stream >> token) {
        const size_t equals = token.find('=');
        if (equals == std::string::npos)
            continue;  // the code's name
        const std::string key = token.substr(0, equals);
        const std::string value = token.substr(equals + 1);
        uint64_t wide = 0;
        // Stays false for an unknown key, so a misspelt field is an error instead of being
        // ignored. A repeated key overwrites the earlier value.
        bool ok = false;
        // The time branch ends its comma expression in true because the assignment itself yields
        // the bits, and a time of 0.0 would then count as a failure. Text lengths below -1 and
        // input counts above kMaxInputCount are refused here, before a call is used.
        if (key == "slot")
            ok = parseI32(value, call.slot);
        else if (key == "ctx")
            ok = parseI32(value, call.context);
        else if (key == "null_input")
            ok = parseBool(value, call.nullInput);
        else if (key == "index")
            ok = parseU32(value, call.index);
        else if (key == "element")
            ok = parseU32(value, call.element);
        else if (key == "bits")
            ok = parseU32(value, call.bits);
        else if (key == "bits2")
            ok = parseU32(value, call.bits2);
        else if (key == "time")
            ok = parseUnsigned(value, wide) && ((call.timeBits = wide), true);
        else if (key == "text")
            ok = parseI32(value, call.textLength) && call.textLength >= -1;
        else if (key == "text_input")
            ok = parseBool(value, call.textInput);
        else if (key == "size")
            ok = parseU32(value, call.size);
        else if (key == "null_array")
            ok = parseBool(value, call.nullArray);
        else if (key == "vp")
            ok = parseViewport(value, call.viewport);
        else if (key == "inputs")
            ok = parseU32(value, call.inputCount) && call.inputCount <= kMaxInputCount;
        else if (key == "null_list")
            ok = parseBool(value, call.nullInputList);
        else if (key == "in0")
            ok = parseInput(value, call.inputs[0]);
        else if (key == "in1")
            ok = parseInput(value, call.inputs[1]);
        else if (key == "target")
            ok = parseTarget(value, call);
        else if (key == "frame")
            ok = parseU32(value, call.frameNumber);
        if (!ok) {
            error = "cannot read " + token;
            return false;
        }
    }
    return true;
}

// Replaces an existing file. Each header line gets a leading "# ", so loadCalls skips it, even
// when the header spans several lines.
void saveCalls(const std::string& path, const std::vector<Call>& calls, const std::string& header)
{
    std::ofstream file(path, std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot write " + path);
    std::stringstream lines(header);
    std::string line;
    while (std::getline(lines, line))
        file << "# " << line << "\n";
    for (const Call& call : calls)
        file << formatCall(call) << "\n";
    // Forces buffered output to the file while an error can still be reported; the stream's
    // destructor would swallow a failed write, such as on a full disk.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

// Returns the calls in file order. The first bad line abandons the whole load with a message of
// the form path:line: reason.
std::vector<Call> loadCalls(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::vector<Call> calls;
    std::string line, error;
    // Blank and comment lines are counted too, so the number matches what an editor shows.
    for (int number = 1; std::getline(file, line); ++number) {
        // Including \r makes an empty line with Windows line endings count as blank.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        Call call;
        if (!parseCall(line, call, error))
            throw std::runtime_error(path + ":" + std::to_string(number) + ": " + error);
        calls.push_back(call);
    }
    return calls;
}

}  // namespace fuzz
