#pragma once
// Running audio levels of one FFT parameter, updated once per frame from the
// bins the host wrote into its elements.

#include <cstdint>
#include <vector>

namespace ffglqs {

struct SpectrumRecord {
    struct Level {
        float smoothing = 0.8f;
        float smoothed = 0.0f;
    };

    std::vector<float> bins;
    Level volume;
    Level bass;
    Level mid;
    Level treble;
    float nyquist = 0.0f;
    float binWidth = 0.0f;
    int32_t sampleRate = 0;
    float gain = 0.0f;  // linear

    void setSampleRate(uint32_t rate);
    void update(const std::vector<float>& newBins);
};

}  // namespace ffglqs
