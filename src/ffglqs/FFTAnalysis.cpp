/*
 * Reduces a spectrum to four smoothed levels, each the square root of the mean gain-weighted bin
 * energy.
 */
#include "ffglqs/FFTAnalysis.h"

#include <cmath>

namespace ffglqs {

void SpectrumRecord::setSampleRate(uint32_t rate)
{
    sampleRate = static_cast<int32_t>(rate);
    nyquist = static_cast<float>(rate) * 0.5f;
    // This uses the bins held now, so it is 0 before the first update. A rate of 48000 with 2048
    // bins gives 24000 / 2048, about 11.72.
    binWidth = bins.empty() ? 0.0f : nyquist / static_cast<float>(bins.size());
}

void SpectrumRecord::update(const std::vector<float>& newBins)
{
    bins = newBins;
    const size_t n = bins.size();
    // For 2048 bins, bass is 0 to 681, mid 683 to 1363 and treble 1365 to 2047; bins 682 and 1364
    // count only towards the volume.
    const size_t third = n / 3;
    float total = 0.0f;
    float bassSum = 0.0f, midSum = 0.0f, trebleSum = 0.0f;
    int bassCount = 0, midCount = 0, trebleCount = 0;
    for (size_t i = 0; i < n; ++i) {
        const float e = bins[i] * bins[i] * gain;
        total += e;
        if (i < third) {
            bassSum += e;
            ++bassCount;
        } else if (i > third && i < 2 * third) {
            midSum += e;
            ++midCount;
        } else if (i > 2 * third) {
            trebleSum += e;
            ++trebleCount;
        }
    }
    // A band without bins divides by zero and yields a non-finite level.
    const auto level = [](float sum, int count) { return std::sqrt(sum / static_cast<float>(count)); };
    // With smoothing 0.8, a steady level of 1 moves the value from 0 to 0.2, then 0.36.
    const auto smooth = [](Level& l, float value) { l.smoothed = l.smoothed * l.smoothing + value * (1.0f - l.smoothing); };
    smooth(volume, level(total, static_cast<int>(n)));
    smooth(bass, level(bassSum, bassCount));
    smooth(mid, level(midSum, midCount));
    smooth(treble, level(trebleSum, trebleCount));
}

}  // namespace ffglqs
