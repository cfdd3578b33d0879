/*
 * Models a control as one float with a name and a host type, and derives the special kinds from
 * that. Plain kinds share the base setter, which stores what it gets; only the option kind
 * overrides it, to keep its selection in step. Text, file and spectrum kinds carry their real
 * content beside the float. Limits and extensions are there for callers to query and are not
 * enforced here.
 */
#pragma once
// Parameter objects: each holds the current value of one host-visible control.
// Always created by the static factories and shared-owned.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/FFGL.h"

namespace ffglqs {

// Name and type have no public setter, so for callers they are fixed at creation, while the number
// may change at any time.
class Param {
public:
    static std::shared_ptr<Param> create();
    static std::shared_ptr<Param> create(std::string name);
    static std::shared_ptr<Param> create(std::string name, float value);
    static std::shared_ptr<Param> create(std::string name, FFUInt32 type, float value);

    // Virtual, since objects of derived classes are held and destroyed through pointers to this
    // base.
    virtual ~Param() = default;

    // Accepts any float without clamping or rounding; a subclass with rules of its own has to
    // override it.
    virtual void setValue(float newValue) { value = newValue; }
    virtual float getValue() const { return value; }

    const std::string& getName() const { return name; }
    FFUInt32 getType() const { return type; }

protected:
    Param(std::string name, FFUInt32 type, float value);

    float value;
    std::string name;
    FFUInt32 type;
};

class ParamRange : public Param {
public:
    // Nothing here requires min to be below max.
    struct Range {
        float min;
        float max;
    };

    static std::shared_ptr<ParamRange> create(std::string name, float value, Range range);
    static std::shared_ptr<ParamRange> createInteger(std::string name, int32_t value, Range range);

    Range getRange() const { return range; }

protected:
    ParamRange(std::string name, FFUInt32 type, float value, Range range);

private:
    Range range;
};

class ParamOption : public Param {
public:
    // An option's value is independent of its position. With {"Low", 10} and {"High", 20},
    // setValue(1) makes getValue return 1 and getCurrentOptionValue return 20.
    struct Option {
        std::string name;
        float value = 0.0f;
    };
    using Options = std::vector<Option>;

    static std::shared_ptr<ParamOption> create(std::string name, Options options);
    static std::shared_ptr<ParamOption> create(std::string name, Options options, int32_t defaultIndex);

    // Selects the option at the truncated index; anything outside the list
    // selects option 0 and stores 0. The stored value keeps its fraction.
    void setValue(float newValue) override;

    const Options& getOptions() const { return options; }
    // The reference stays valid while the object lives, but its text changes with the next
    // selection.
    const std::string& getCurrentOptionName() const { return currentOptionName; }
    float getCurrentOptionValue() const { return currentOptionValue; }

protected:
    ParamOption(std::string name, Options options, int32_t defaultIndex);

private:
    // No member changes this list after construction, so the cached name and value below can go
    // stale only through setValue, which refreshes them.
    Options options;
    std::string currentOptionName;
    float currentOptionValue = 0.0f;
};

// Only the constructor maps to 1 or 0. The inherited setter keeps any number, so 0.5 stays 0.5.
class ParamBool : public Param {
public:
    static std::shared_ptr<ParamBool> create(std::string name);
    static std::shared_ptr<ParamBool> create(std::string name, bool value);

protected:
    ParamBool(std::string name, bool value);
};

// Starts at 0, and nothing in this class puts it back to 0 after it has been set.
class ParamEvent : public Param {
public:
    static std::shared_ptr<ParamEvent> create(std::string name);

protected:
    explicit ParamEvent(std::string name);
};

// An event that falls back to 0 after every processed frame.
class ParamTrigger : public ParamEvent {
public:
    static std::shared_ptr<ParamTrigger> create(std::string name);

protected:
    explicit ParamTrigger(std::string name);
};

// Text and number are separate: setText leaves the number alone, and setValue leaves the text
// alone.
class ParamText : public Param {
public:
    static std::shared_ptr<ParamText> create(std::string name);
    static std::shared_ptr<ParamText> create(std::string name, std::string text);

    const std::string& getText() const { return text; }
    // Taking the string by value lets a caller move one in without a copy.
    void setText(std::string newText) { text = std::move(newText); }

protected:
    ParamText(std::string name, FFUInt32 type, std::string text);

private:
    std::string text;
};

// The extensions cannot be changed after creation, whereas the path can, through the inherited
// setText.
class ParamFile : public ParamText {
public:
    static std::shared_ptr<ParamFile> create(std::string name, std::vector<std::string> extensions, std::string path);

    const std::vector<std::string>& getExtensions() const { return extensions; }

protected:
    ParamFile(std::string name, std::vector<std::string> extensions, std::string path);

private:
    std::vector<std::string> extensions;
};

class ParamFFT : public Param {
public:
    static std::shared_ptr<ParamFFT> create(std::string name);
    static std::shared_ptr<ParamFFT> create(std::string name, uint64_t binCount);

    const std::vector<float>& getBins() const { return bins; }
    // Gives direct access for writing bins in place. The list can also be resized through it, so
    // readers should ask for its size rather than assume the count given at creation.
    std::vector<float>& getBins() { return bins; }

    FFUInt32 index = 0;  // its own parameter index, stored at registration

protected:
    ParamFFT(std::string name, uint64_t binCount);

private:
    std::vector<float> bins;
};

}  // namespace ffglqs
