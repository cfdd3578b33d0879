/*
 * Holds one parameter's description as plain data, which CFFGLPluginManager fills in and finds by
 * the stored index, not by position in its list.
 */
#pragma once
// What the host learns about one parameter besides its current value.

#include <cstdint>
#include <string>
#include <vector>

#include "host/FFGL.h"

struct ParamInfo {
    struct Element {
        std::string name;
        float value = 0.0f;
    };

    FFUInt32 index = 0;
    std::string name;
    std::string displayName;
    FFUInt32 type = FF_TYPE_STANDARD;
    std::vector<Element> elements;
    std::vector<int32_t> separators;
    FFUInt32 usage = 0;  // 0 standard, 1 FFT buffer
    bool visible = true;
    RangeStruct range{0.0f, 1.0f};
    float defaultValue = 0.0f;
    std::string defaultText;
    std::vector<std::string> fileExtensions;
    // FF_EVENT_FLAG bits combined with OR; 0 means no change is waiting.
    uint64_t pendingEvents = 0;
    std::string group;

    bool hasTextDefault() const { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }
};
