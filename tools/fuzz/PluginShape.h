#pragma once
// What the fuzzer knows of a plug-in before it starts: its parameter table as
// the plug-in publishes it. Calls are generated from it and answers checked
// against it.

#include <cstdint>
#include <vector>

namespace fuzz {

struct ParameterShape {
    uint32_t type = 0;
    uint32_t elementCount = 0;  // option elements; 0 when none
    float defaultValue = 0.0f;  // float parameters
    float min = 0.0f, max = 1.0f;
    bool isText() const { return type == 100 || type == 14; }
};

struct PluginShape {
    std::vector<ParameterShape> parameters;
    uint32_t maxInputs = 1;
};

}  // namespace fuzz
