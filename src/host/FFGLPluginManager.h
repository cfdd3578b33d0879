#pragma once
// Base of every instance: the parameter-information records the host reads
// and the capability answers.

#include <cstdint>
#include <string>
#include <vector>

#include "host/FFGL.h"
#include "host/ParamInfo.h"

class CFFGLPluginManager {
public:
    explicit CFFGLPluginManager(bool topLeftTextureSupported);
    virtual ~CFFGLPluginManager();

    CFFGLPluginManager(const CFFGLPluginManager&) = delete;
    CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;

    // Capability answer for the host (0 for unknown capabilities).
    FFUInt32 getPluginCaps(FFUInt32 capability) const;

    // Record reads. Lookups compare the index stored in each record and take
    // the first match; null means the index is unknown.
    FFUInt32 getNumParams() const { return static_cast<FFUInt32>(paramInfos.size()); }
    const ParamInfo* findParamInfo(FFUInt32 index) const;
    ParamInfo* findParamInfo(FFUInt32 index);
    const std::vector<ParamInfo>& getParamInfos() const { return paramInfos; }
    std::vector<ParamInfo>& getParamInfos() { return paramInfos; }

    // Record changes; each does nothing for an unknown index.
    void setParamElementInfo(FFUInt32 index, FFUInt32 elementIndex, const std::string& name, float value);
    void setParamRange(FFUInt32 index, float min, float max);
    void setParamVisibility(FFUInt32 index, bool visible, bool raiseEvent);
    void setParamGroup(FFUInt32 index, const std::string& group);
    void setParamDisplayName(FFUInt32 index, const std::string& displayName, bool raiseEvent);
    void setParamElements(FFUInt32 index, const std::vector<std::string>& names,
                          const std::vector<float>& values, bool raiseEvent);
    void raiseParamEvent(FFUInt32 index, uint64_t bits);

    void setMinInputs(int32_t n) { minInputs = n; }
    void setMaxInputs(int32_t n) { maxInputs = n; }

    int32_t topLeftTextureEnabled = 0;

protected:
    // Registration: each appends one record.
    void setParamInfo(FFUInt32 index, const std::string& name, FFUInt32 type, float value);
    void setBoolParamInfo(FFUInt32 index, const std::string& name, FFUInt32 type, bool value);
    void setOptionParamInfo(FFUInt32 index, const std::string& name, FFUInt32 elementCount, float defaultValue);
    void setBufferParamInfo(FFUInt32 index, const std::string& name, FFUInt32 elementCount, FFUInt32 usage);
    void setTextParamInfo(FFUInt32 index, const std::string& name, FFUInt32 type, const std::string& defaultText);
    void setFileParamInfo(FFUInt32 index, const std::string& name, std::vector<std::string> extensions,
                          const std::string& defaultText);

    int32_t minInputs = 0;
    int32_t maxInputs = 0;
    bool timeSupported = true;
    bool topLeftTextureSupported;

private:
    ParamInfo& appendRecord(FFUInt32 index, const std::string& name, FFUInt32 type);

    std::vector<ParamInfo> paramInfos;
};
