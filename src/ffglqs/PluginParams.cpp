// Parameter registration, the host's value protocol and spectrum analysis.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ffglqs/Plugin.h"

namespace ffglqs {

namespace {

// The most recent display answer of any instance; valid until the next
// display request.
char displayBuffer[16];

}  // namespace

// [SECTION] Registration

void Plugin::addParam(std::shared_ptr<Param> param)
{
    // The size before the push is the position the parameter will take. The host's index and the
    // position in params must stay equal, because the value functions below use one as the other.
    const auto index = static_cast<FFUInt32>(params.size());
    const FFUInt32 type = param->getType();
    if (type == FF_TYPE_FILE) {
        // The type alone does not prove the class: a plain Param of file type is registered with
        // no extensions and an empty text.
        if (auto file = std::dynamic_pointer_cast<ParamFile>(param))
            setFileParamInfo(index, param->getName(), file->getExtensions(), file->getText());
        else
            setFileParamInfo(index, param->getName(), {}, std::string());
    } else if (type == FF_TYPE_TEXT) {
        auto text = std::dynamic_pointer_cast<ParamText>(param);
        setTextParamInfo(index, param->getName(), FF_TYPE_TEXT, text ? text->getText() : std::string());
    } else {
        setParamInfo(index, param->getName(), type, param->getValue());
    }
    // The move comes last because it empties the pointer that the registration above still reads.
    params.push_back(std::move(param));
}

void Plugin::addParam(std::shared_ptr<ParamRange> param)
{
    const auto index = static_cast<FFUInt32>(params.size());
    const float value = param->getValue();
    // Creates the record that findParamInfo looks up below, so it has to come first. A default of
    // 5 in a range of 0 to 10 is then written into the record directly.
    setParamInfo(index, param->getName(), param->getType(), value);
    // The record publishes the parameter's own default and range, in its
    // own units.
    if (value < 0.0f || value > 1.0f)
        findParamInfo(index)->defaultValue = value;
    setParamRange(index, param->getRange().min, param->getRange().max);
    params.push_back(std::move(param));
}

void Plugin::addParam(std::shared_ptr<ParamOption> param)
{
    const auto index = static_cast<FFUInt32>(params.size());
    const ParamOption::Options& options = param->getOptions();
    // An element's value is its position, so three options carry 0, 1 and 2.
    setOptionParamInfo(index, param->getName(), static_cast<FFUInt32>(options.size()), param->getValue());
    for (size_t i = 0; i < options.size(); ++i)
        setParamElementInfo(index, static_cast<FFUInt32>(i), options[i].name, static_cast<float>(i));
    params.push_back(std::move(param));
}

void Plugin::addParam(std::shared_ptr<ParamFFT> param)
{
    const auto index = static_cast<FFUInt32>(params.size());
    SpectrumRecord& record = spectra[param];
    // Starts from a fresh record, so adding the same parameter again drops its earlier analysis
    // state.
    record = SpectrumRecord{};
    record.bins = param->getBins();
    // Lets refreshSpectra find the host's record of this parameter from the spectra entry alone.
    param->index = index;
    setBufferParamInfo(index, param->getName(), static_cast<FFUInt32>(param->getBins().size()), 1);
    params.push_back(std::move(param));
}

void Plugin::addHueColorParam(const std::string& name)
{
    // The order hue, saturation, brightness, alpha is what isHueColorGroup looks for. The first
    // member carries the plain name, which becomes the vec4 uniform. The defaults give opaque
    // white.
    addParam(Param::create(name, FF_TYPE_HUE, 0.0f));
    addParam(Param::create(name + "_saturation", FF_TYPE_SATURATION, 0.0f));
    addParam(Param::create(name + "_brightness", FF_TYPE_BRIGHTNESS, 1.0f));
    addParam(Param::create(name + "_alpha", FF_TYPE_ALPHA, 1.0f));
}

void Plugin::addRGBColorParam(const std::string& name)
{
    // Red, green and blue must stay adjacent for isRGBColorGroup; together they form one vec3
    // under the plain name, mid grey by default.
    addParam(Param::create(name, FF_TYPE_RED, 0.5f));
    addParam(Param::create(name + "_green", FF_TYPE_GREEN, 0.5f));
    addParam(Param::create(name + "_blue", FF_TYPE_BLUE, 0.5f));
}

void Plugin::resetTriggers()
{
    // Parameters are only ever added, so the list is made again only when
    // the count changed.
    if (triggersListedFor != params.size()) {
        // The raw pointers stay valid because params keeps shared ownership of each trigger.
        triggers.clear();
        for (const auto& param : params)
            if (auto* trigger = dynamic_cast<ParamTrigger*>(param.get()))
                triggers.push_back(trigger);
        triggersListedFor = params.size();
    }
    for (Param* trigger : triggers)
        trigger->setValue(0.0f);
}

// [SECTION] Lookup by name

std::shared_ptr<Param> Plugin::findParam(const std::string& name) const
{
    // Names are compared exactly and the first match wins, so a later parameter of the same name
    // cannot be reached this way.
    for (const auto& param : params)
        if (param->getName() == name)
            return param;
    return nullptr;
}

std::shared_ptr<ParamOption> Plugin::findOptionParam(const std::string& name) const
{
    // Null means either that no parameter has this name or that the first one found is of another
    // class.
    return std::dynamic_pointer_cast<ParamOption>(findParam(name));
}

std::shared_ptr<ParamText> Plugin::findTextParam(const std::string& name) const
{
    return std::dynamic_pointer_cast<ParamText>(findParam(name));
}

// [SECTION] Host values

FFResult Plugin::setFloatParameter(FFUInt32 index, float value)
{
    if (index >= params.size())
        return FF_FAIL;
    // The value is passed on without clamping here.
    params[index]->setValue(value);
    return FF_SUCCESS;
}

float Plugin::getFloatParameter(FFUInt32 index)
{
    // An unknown index reads as 0, which a caller cannot tell from a real zero.
    return index < params.size() ? params[index]->getValue() : 0.0f;
}

FFResult Plugin::setTextParameter(FFUInt32 index, const char* text)
{
    // An index past the end and a parameter that is not a ParamText both end up as null and fail
    // alike.
    ParamText* param = index < params.size() ? dynamic_cast<ParamText*>(params[index].get()) : nullptr;
    if (!param)
        return FF_FAIL;
    // A null text from the host is stored as an empty one.
    param->setText(text ? text : "");
    return FF_SUCCESS;
}

char* Plugin::getTextParameter(FFUInt32 index)
{
    ParamText* param = index < params.size() ? dynamic_cast<ParamText*>(params[index].get()) : nullptr;
    if (!param)
        return failTextPointer();
    // The cast only fits the host interface's char*; the text is not meant to be written through
    // it.
    return const_cast<char*>(param->getText().c_str());
}

char* Plugin::getParameterDisplay(FFUInt32 index)
{
    if (index >= params.size())
        return failTextPointer();
    const FFUInt32 type = params[index]->getType();
    // These two types have no number to show.
    if (type == FF_TYPE_FILE || type == FF_TYPE_TEXT)
        return failTextPointer();
    char formatted[512];
    // Room for any float in this format: the largest has 39 digits before the point and six after
    // it. A negative length, which signals an error, is taken as 0 below and yields an empty text.
    const int length = std::snprintf(formatted, sizeof formatted, "%f", static_cast<double>(params[index]->getValue()));
    // Zeroing first ends shorter texts: 0.5 becomes the eight characters 0.500000 followed by
    // zeros.
    std::memset(displayBuffer, 0, sizeof displayBuffer);
    // A text of 16 or more characters fills the buffer without a terminator.
    std::memcpy(displayBuffer, formatted, std::min<size_t>(static_cast<size_t>(std::max(length, 0)), sizeof displayBuffer));
    return displayBuffer;
}

// [SECTION] Spectrum analysis

void Plugin::setSampleRate(FFUInt32 rate)
{
    // The base class gets the rate first, then each spectrum registered so far.
    CFFGLPlugin::setSampleRate(rate);
    for (auto& [param, record] : spectra)
        record.setSampleRate(rate);
}

void Plugin::setGain(float decibels)
{
    // Decibels to a linear amplitude factor: 0 gives 1, 20 gives 10 and -20 gives 0.1.
    const float gain = std::pow(10.0f, decibels / 20.0f);
    for (auto& [param, record] : spectra)
        record.gain = gain;
}

void Plugin::setSmoothing(float factor)
{
    // One factor serves the overall volume and the three bands alike.
    for (auto& [param, record] : spectra) {
        record.volume.smoothing = factor;
        record.bass.smoothing = factor;
        record.mid.smoothing = factor;
        record.treble.smoothing = factor;
    }
}

const SpectrumRecord* Plugin::spectrumOf(const std::shared_ptr<ParamFFT>& param) const
{
    // Uses find, because indexing would insert a record for a parameter that was never added.
    auto found = spectra.find(param);
    return found == spectra.end() ? nullptr : &found->second;
}

void Plugin::refreshSpectra()
{
    // Called by updateClock once per frame: copies the host's newest element values into each
    // parameter's bins, then lets the record analyse them.
    for (auto& [param, record] : spectra) {
        const ParamInfo* info = findParamInfo(param->index);
        if (!info)
            continue;
        std::vector<float>& bins = param->getBins();
        // The shorter of the two lists sets the end, so bins without a host element keep their
        // previous value.
        for (size_t i = 0; i < bins.size() && i < info->elements.size(); ++i)
            bins[i] = info->elements[i].value;
        record.update(bins);
    }
}

}  // namespace ffglqs
