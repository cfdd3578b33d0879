#pragma once
// --animate 'NAME=TIME:VALUE,TIME:VALUE,...': a parameter that moves along
// keyframes over the render's host time. Range parameters move linearly
// between keyframes; option, boolean and other stepped parameters hold each
// keyframe's value until the next keyframe. Before the first keyframe the
// first value holds, after the last the last one.

#include "tools/tevhost/ParameterCatalog.h"

#include <string>
#include <vector>

namespace tevhost {

class Animation {
public:
    // Parses one --animate text against the plug-in's parameters. Times take
    // the command line's time syntax (0s, 2.5, 1:30.5); values are numbers or
    // option labels as for --set. Throws UsageError with a one-line message.
    Animation(const ParameterCatalog& catalog, const std::string& text);

    uint32_t index() const { return index_; }
    const std::string& name() const { return name_; }
    // The text it was made from, as given.
    const std::string& text() const { return text_; }
    // The value at this host time.
    float valueAt(double hostSeconds) const;

private:
    struct Key {
        double seconds;
        float value;
    };

    uint32_t index_ = 0;
    std::string name_;
    std::string text_;
    bool stepped_ = false;
    std::vector<Key> keys_;
};

}  // namespace tevhost
