/*
 * Parses one NAME=TIME:VALUE,... text into a list of keyframes and then looks values up in it by
 * host time. The constructor resolves every value through the catalog and refuses malformed, text
 * or out-of-order keyframes with a UsageError. valueAt only reads the finished list and relies on
 * its strictly rising times.
 */
#include "tools/tevhost/Animation.h"

#include "tools/tevhost/CommandLine.h"

#include <algorithm>

namespace tevhost {
namespace ffgl = hostkit::ffgl;

Animation::Animation(const ParameterCatalog& catalog, const std::string& text) : text_(text) {
    const auto [name, list] = splitAssignment("--animate", text, "NAME=TIME:VALUE,TIME:VALUE...");
    for (const std::string& key : splitList(list)) {
        // The value follows the last colon: times may hold colons themselves.
        const size_t colon = key.rfind(':');
        // "1:30.5:80" splits into 1:30.5 and 80; ":80" and "4s:" are refused.
        if (colon == std::string::npos || colon == 0 || colon + 1 == key.size())
            throw UsageError("--animate " + name + ": keyframe '" + key + "' is not TIME:VALUE (as in 0s:20,4s:80)");
        const double seconds = parseTime("--animate " + name, key.substr(0, colon), false);
        ParameterValue value;
        try {
            value = catalog.resolve(name + "=" + key.substr(colon + 1));
        } catch (const std::runtime_error& error) {
            throw UsageError("--animate: " + std::string(error.what()));
        }
        if (value.isText)
            throw UsageError("--animate " + name + ": a text parameter cannot be animated");
        index_ = value.index;
        keys_.push_back({seconds, value.number});
    }
    const ParameterDescription& parameter = catalog.parameters()[index_];
    name_ = parameter.name;
    stepped_ = parameter.type == ffgl::kTypeOption || parameter.type == ffgl::kTypeBoolean ||
               parameter.type == ffgl::kTypeEvent || parameter.type == ffgl::kTypeInteger;
    // Equal times are refused too: they would make the divisor in valueAt zero.
    for (size_t i = 1; i < keys_.size(); ++i)
        if (keys_[i].seconds <= keys_[i - 1].seconds)
            throw UsageError("--animate " + name_ + ": keyframe times must increase, got " + timeText(keys_[i].seconds) +
                             " after " + timeText(keys_[i - 1].seconds));
}

float Animation::valueAt(double hostSeconds) const {
    if (hostSeconds <= keys_.front().seconds)
        return keys_.front().value;
    if (hostSeconds >= keys_.back().seconds)
        return keys_.back().value;
    // Finds the first key later than hostSeconds. The two returns above guarantee that it exists
    // and has a key before it.
    const auto next = std::upper_bound(keys_.begin(), keys_.end(), hostSeconds,
                                       [](double seconds, const Key& key) { return seconds < key.seconds; });
    const Key& after = *next;
    const Key& before = *(next - 1);
    if (stepped_)
        return before.value;
    // With 0s:20 and 4s:80, second 1 gives t = 0.25 and the value 35; a stepped parameter would
    // still hold 20.
    const double t = (hostSeconds - before.seconds) / (after.seconds - before.seconds);
    return static_cast<float>(before.value + (after.value - before.value) * t);
}

}  // namespace tevhost
