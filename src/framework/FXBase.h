#pragma once
// The framework class every effect of the family derives from: the shared
// parameters, the assembly of the effect's main shader around the shared
// shader library, and the render pipeline.

#include <cstdint>
#include <string>

#include "ffglqs/Plugin.h"

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    // Hooks an effect may override; the pipeline calls them at fixed points.
    virtual void beforeMainDraw() {}
    virtual void afterMainDraw() {}
    virtual void afterFieldPasses() {}

    // Switches an effect sets in its constructor, before configure().
    void EnablePre() { usesPrePass = true; }
    void EnableState() { usesStatePass = true; }

    bool getOwnsMotionParams() const { return ownsMotionParams; }
    bool getGenericInertia() const { return genericInertia; }
    int32_t getDefaultMaterial() const { return defaultMaterial; }
    bool getUsesPrePass() const { return usesPrePass; }
    bool getUsesStatePass() const { return usesStatePass; }
    const std::string& getPreShaderSource() const { return preShaderSource; }
    const std::string& getStateShaderSource() const { return stateShaderSource; }

protected:
    // Called once, at the end of the effect's constructor, after the effect
    // declared its own parameters: adds the shared parameters, gives every
    // parameter its display name and assembles the main shader text.
    void configure(const char* effectShaderText, bool make3D, int32_t defaultMaterial, int32_t maskPreset);

    // [SECTION] Configuration
    int32_t defaultMaterial = 0;
    bool ownsMotionParams = false;
    bool genericInertia = false;
    bool usesPrePass = false;
    bool usesStatePass = false;
    std::string preShaderSource;
    std::string stateShaderSource;

private:
    void addSharedParams(bool make3D, int32_t maskPreset);
    std::string buildVariantSource(const std::string& effectText, const char* define, const char* function,
                                   const char* clampLow) const;
};
