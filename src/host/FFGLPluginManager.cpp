/*
 * Keeps the list of parameter records and answers capability queries from a few member values.
 * Registration methods append a record through appendRecord and then fill in what their type
 * needs; the later setters find it again by its stored index. Setters with a raiseEvent argument
 * also mark the change in pendingEvents, where bits collect until other code reads and clears
 * them. Register a parameter before changing it, because a setter silently skips an index it
 * cannot find.
 */
#include "host/FFGLPluginManager.h"

#include <utility>

CFFGLPluginManager::CFFGLPluginManager(bool topLeftTextureSupported)
    : topLeftTextureSupported(topLeftTextureSupported)
{
}

CFFGLPluginManager::~CFFGLPluginManager() = default;

FFUInt32 CFFGLPluginManager::getPluginCaps(FFUInt32 capability) const
{
    switch (capability) {
    case FF_CAP_SET_TIME:
        return timeSupported ? 1 : 0;
    case FF_CAP_MINIMUM_INPUT_FRAMES:
        // The limits are signed but the answer is not, so a negative limit is reported as 0
        // instead of wrapping to a huge count.
        return minInputs < 0 ? 0 : static_cast<FFUInt32>(minInputs);
    case FF_CAP_MAXIMUM_INPUT_FRAMES:
        return maxInputs < 0 ? 0 : static_cast<FFUInt32>(maxInputs);
    case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
        return topLeftTextureSupported ? 1 : 0;
    default:
        return 0;
    }
}

const ParamInfo* CFFGLPluginManager::findParamInfo(FFUInt32 index) const
{
    for (const ParamInfo& info : paramInfos)
        if (info.index == index)
            return &info;
    return nullptr;
}

ParamInfo* CFFGLPluginManager::findParamInfo(FFUInt32 index)
{
    // Shares the const search. Casting the const away is allowed because this overload runs only
    // on a non-const manager, whose records are themselves non-const.
    return const_cast<ParamInfo*>(std::as_const(*this).findParamInfo(index));
}

// [SECTION] Registration

ParamInfo& CFFGLPluginManager::appendRecord(FFUInt32 index, const std::string& name, FFUInt32 type)
{
    // The returned reference holds only until the next append, which may move the whole vector.
    // Duplicate indices are not rejected; a second record with the same index stays in the list,
    // but lookups keep finding the first.
    ParamInfo& info = paramInfos.emplace_back();
    info.index = index;
    info.name = name;
    info.type = type;
    return info;
}

void CFFGLPluginManager::setParamInfo(FFUInt32 index, const std::string& name, FFUInt32 type, float value)
{
    ParamInfo& info = appendRecord(index, name, type);
    info.elements.resize(1);
    // Only the standard type is held to 0..1, so 1.5 becomes 1.0; a default of another type, such
    // as an integer 12, is stored unchanged.
    if (type == FF_TYPE_STANDARD) {
        if (value > 1.0f)
            value = 1.0f;
        else if (value < 0.0f)
            value = 0.0f;
    }
    info.defaultValue = value;
}

void CFFGLPluginManager::setBoolParamInfo(FFUInt32 index, const std::string& name, FFUInt32 type, bool value)
{
    // Adds no elements, so setParamElementInfo has no effect on a parameter registered this way.
    appendRecord(index, name, type).defaultValue = value ? 1.0f : 0.0f;
}

void CFFGLPluginManager::setOptionParamInfo(FFUInt32 index, const std::string& name, FFUInt32 elementCount,
                                            float defaultValue)
{
    ParamInfo& info = appendRecord(index, name, FF_TYPE_OPTION);
    // Creates unnamed elements with value 0; setParamElementInfo fills them in afterwards and
    // cannot add more.
    info.elements.resize(elementCount);
    info.defaultValue = defaultValue;
}

void CFFGLPluginManager::setBufferParamInfo(FFUInt32 index, const std::string& name, FFUInt32 elementCount,
                                            FFUInt32 usage)
{
    ParamInfo& info = appendRecord(index, name, FF_TYPE_BUFFER);
    info.elements.resize(elementCount);
    info.usage = usage;
}

void CFFGLPluginManager::setTextParamInfo(FFUInt32 index, const std::string& name, FFUInt32 type,
                                          const std::string& defaultText)
{
    ParamInfo& info = appendRecord(index, name, type);
    info.elements.resize(1);
    info.defaultText = defaultText;
}

void CFFGLPluginManager::setFileParamInfo(FFUInt32 index, const std::string& name,
                                          std::vector<std::string> extensions, const std::string& defaultText)
{
    ParamInfo& info = appendRecord(index, name, FF_TYPE_FILE);
    info.fileExtensions = std::move(extensions);
    info.defaultText = defaultText;
}

// [SECTION] Record changes

void CFFGLPluginManager::setParamElementInfo(FFUInt32 index, FFUInt32 elementIndex, const std::string& name,
                                             float value)
{
    ParamInfo* info = findParamInfo(index);
    // Valid element positions run from 0 to size - 1, so with three elements a call for position 3
    // is ignored.
    if (!info || elementIndex >= info->elements.size())
        return;
    info->elements[elementIndex].name = name;
    info->elements[elementIndex].value = value;
}

void CFFGLPluginManager::setParamRange(FFUInt32 index, float min, float max)
{
    // Leaves the stored default alone, even if it lies outside the new range, and raises no event.
    if (ParamInfo* info = findParamInfo(index))
        info->range = RangeStruct{min, max};
}

void CFFGLPluginManager::setParamVisibility(FFUInt32 index, bool visible, bool raiseEvent)
{
    ParamInfo* info = findParamInfo(index);
    if (!info)
        return;
    // Must be compared before the next line overwrites the old state; setting the same visibility
    // again raises no event.
    const bool changed = info->visible != visible;
    info->visible = visible;
    if (changed && raiseEvent)
        info->pendingEvents |= FF_EVENT_FLAG_VISIBILITY;
}

void CFFGLPluginManager::setParamGroup(FFUInt32 index, const std::string& group)
{
    if (ParamInfo* info = findParamInfo(index))
        info->group = group;
}

void CFFGLPluginManager::setParamDisplayName(FFUInt32 index, const std::string& displayName, bool raiseEvent)
{
    ParamInfo* info = findParamInfo(index);
    if (!info)
        return;
    const bool changed = info->displayName != displayName;
    info->displayName = displayName;
    if (changed && raiseEvent)
        info->pendingEvents |= FF_EVENT_FLAG_DISPLAY_NAME;
}

void CFFGLPluginManager::setParamElements(FFUInt32 index, const std::vector<std::string>& names,
                                          const std::vector<float>& values, bool raiseEvent)
{
    ParamInfo* info = findParamInfo(index);
    // Names and values are paired by position, so lists of unequal length are refused before
    // anything changes.
    if (!info || info->type != FF_TYPE_OPTION || names.size() != values.size())
        return;
    info->elements.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        info->elements[i] = ParamInfo::Element{names[i], values[i]};
    // Unlike visibility and display name, the new list is not compared with the old one, so the
    // event is raised even for identical elements.
    if (raiseEvent)
        info->pendingEvents |= FF_EVENT_FLAG_ELEMENTS;
}

void CFFGLPluginManager::raiseParamEvent(FFUInt32 index, uint64_t bits)
{
    // Adds to the bits already waiting: 1 pending and 2 raised give 3.
    if (ParamInfo* info = findParamInfo(index))
        info->pendingEvents |= bits;
}
