/*
 * Creates parameter objects under shared ownership and keeps an option's stored number, name and
 * value in step. Each factory supplies the host type and any missing starting values, then goes
 * through makeShared to the protected constructor of its class. Starting values are stored as
 * given, except for options, whose default index passes through the same selection code as later
 * changes.
 */
#include "ffglqs/Param.h"

#include <utility>

namespace ffglqs {

// The constructors are protected so that every parameter is shared-owned;
// these helpers reach them from the factories.
namespace {
// std::make_shared cannot call a protected constructor, but a local class derived from T can. It
// adds no members, so the result behaves as a T. Its dynamic type is still the derived one:
// dynamic_cast to T works, while comparing typeid with T does not.
template <class T, class... Args>
std::shared_ptr<T> makeShared(Args&&... args)
{
    struct Constructible : T {
        // Args are those deduced by the outer function, not deduced again here, so each argument
        // keeps the value category the factory gave it.
        explicit Constructible(Args&&... a) : T(std::forward<Args>(a)...) {}
    };
    return std::make_shared<Constructible>(std::forward<Args>(args)...);
}
}  // namespace

// [SECTION] Param

Param::Param(std::string name, FFUInt32 type, float value) : value(value), name(std::move(name)), type(type) {}

std::shared_ptr<Param> Param::create()
{
    return makeShared<Param>(std::string(), FFUInt32{FF_TYPE_STANDARD}, 0.0f);
}

std::shared_ptr<Param> Param::create(std::string name)
{
    return makeShared<Param>(std::move(name), FFUInt32{FF_TYPE_STANDARD}, 0.0f);
}

std::shared_ptr<Param> Param::create(std::string name, float value)
{
    return makeShared<Param>(std::move(name), FFUInt32{FF_TYPE_STANDARD}, std::move(value));
}

std::shared_ptr<Param> Param::create(std::string name, FFUInt32 type, float value)
{
    return makeShared<Param>(std::move(name), std::move(type), std::move(value));
}

// [SECTION] ParamRange

ParamRange::ParamRange(std::string name, FFUInt32 type, float value, Range range)
    : Param(std::move(name), type, value), range(range)
{
}

// The range is only carried along: a starting value outside it is neither clamped nor refused.
std::shared_ptr<ParamRange> ParamRange::create(std::string name, float value, Range range)
{
    return makeShared<ParamRange>(std::move(name), FFUInt32{FF_TYPE_STANDARD}, std::move(value), std::move(range));
}

std::shared_ptr<ParamRange> ParamRange::createInteger(std::string name, int32_t value, Range range)
{
    // The number is kept as a float, which is exact for integers up to 16777216; 16777217 would be
    // stored as 16777216.
    return makeShared<ParamRange>(std::move(name), FFUInt32{FF_TYPE_INTEGER}, static_cast<float>(value),
                                  std::move(range));
}

// [SECTION] ParamOption

ParamOption::ParamOption(std::string name, Options options, int32_t defaultIndex)
    : Param(std::move(name), FF_TYPE_OPTION, 0.0f), options(std::move(options))
{
    // This runs after the options member is filled, which the lookup needs. It sets the number,
    // name and value together, so a default index outside the list ends up as option 0.
    ParamOption::setValue(static_cast<float>(defaultIndex));
}

std::shared_ptr<ParamOption> ParamOption::create(std::string name, Options options)
{
    return makeShared<ParamOption>(std::move(name), std::move(options), int32_t{0});
}

std::shared_ptr<ParamOption> ParamOption::create(std::string name, Options options, int32_t defaultIndex)
{
    return makeShared<ParamOption>(std::move(name), std::move(options), std::move(defaultIndex));
}

void ParamOption::setValue(float newValue)
{
    // Truncation toward zero read as unsigned: -1 and below (and NaN) land far
    // beyond any option count, while -1 < x < 1 selects option 0.
    uint64_t index;
    // NaN is the one value unequal to itself. The two bounds lie just inside the int64_t range,
    // about 9.22e18, because converting a float beyond that range is undefined behaviour.
    if (newValue != newValue || newValue >= 9.2e18f || newValue <= -9.2e18f)
        index = UINT64_MAX;
    else
        index = static_cast<uint64_t>(static_cast<int64_t>(newValue));

    size_t selected = 0;
    // With three options, 2.9 selects option 2 and is stored as 2.9, while 3.0 selects option 0
    // and is stored as 0.
    if (index < options.size()) {
        value = newValue;
        selected = static_cast<size_t>(index);
    } else {
        value = 0.0f;
    }
    // Without options no index passes the test above, so the number is already 0; returning here
    // avoids reading options[0] from an empty list.
    if (options.empty()) {
        currentOptionName.clear();
        currentOptionValue = 0.0f;
        return;
    }
    currentOptionName = options[selected].name;
    currentOptionValue = options[selected].value;
}

// [SECTION] Bool, event, trigger

ParamBool::ParamBool(std::string name, bool value) : Param(std::move(name), FF_TYPE_BOOLEAN, value ? 1.0f : 0.0f) {}

std::shared_ptr<ParamBool> ParamBool::create(std::string name)
{
    // A boolean without a given state starts off, stored as 0.
    return makeShared<ParamBool>(std::move(name), false);
}

std::shared_ptr<ParamBool> ParamBool::create(std::string name, bool value)
{
    return makeShared<ParamBool>(std::move(name), std::move(value));
}

ParamEvent::ParamEvent(std::string name) : Param(std::move(name), FF_TYPE_EVENT, 0.0f) {}

std::shared_ptr<ParamEvent> ParamEvent::create(std::string name)
{
    return makeShared<ParamEvent>(std::move(name));
}

// A trigger reports the same host type as a plain event, so only its C++ class tells the two
// apart.
ParamTrigger::ParamTrigger(std::string name) : ParamEvent(std::move(name)) {}

std::shared_ptr<ParamTrigger> ParamTrigger::create(std::string name)
{
    return makeShared<ParamTrigger>(std::move(name));
}

// [SECTION] Text and file

ParamText::ParamText(std::string name, FFUInt32 type, std::string text)
    : Param(std::move(name), type, 0.0f), text(std::move(text))
{
}

std::shared_ptr<ParamText> ParamText::create(std::string name)
{
    // The text starts empty, and the inherited number starts at 0 as for every text parameter.
    return makeShared<ParamText>(std::move(name), FFUInt32{FF_TYPE_TEXT}, std::string());
}

std::shared_ptr<ParamText> ParamText::create(std::string name, std::string text)
{
    return makeShared<ParamText>(std::move(name), FFUInt32{FF_TYPE_TEXT}, std::move(text));
}

ParamFile::ParamFile(std::string name, std::vector<std::string> extensions, std::string path)
    : ParamText(std::move(name), FF_TYPE_FILE, std::move(path)), extensions(std::move(extensions))
{
}

std::shared_ptr<ParamFile> ParamFile::create(std::string name, std::vector<std::string> extensions, std::string path)
{
    // The path becomes the inherited text, so it is read with getText and replaced with setText.
    // It is not checked against the extensions.
    return makeShared<ParamFile>(std::move(name), std::move(extensions), std::move(path));
}

// [SECTION] FFT

ParamFFT::ParamFFT(std::string name, uint64_t binCount)
    : Param(std::move(name), FF_TYPE_BUFFER, 0.0f), bins(static_cast<size_t>(binCount), 0.0f)
{
}

std::shared_ptr<ParamFFT> ParamFFT::create(std::string name)
{
    // The default is 2048 bins, all zero until someone writes to them.
    return makeShared<ParamFFT>(std::move(name), uint64_t{2048});
}

std::shared_ptr<ParamFFT> ParamFFT::create(std::string name, uint64_t binCount)
{
    // A count of 0 is accepted and gives an empty bin list.
    return makeShared<ParamFFT>(std::move(name), std::move(binCount));
}

}  // namespace ffglqs
