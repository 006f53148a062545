/*
 * Turns a parameter's index and value into display text: the index selects either a name table,
 * where the value is the position, or the percentage format. An unlisted parameter or an
 * out-of-range value returns false before anything is written, so the caller's buffer stays as it
 * was.
 */
#include "value_texts.h"

#include <cstdio>
#include <cstring>

#include "synth_parameters.h"

namespace velvane {
namespace {

constexpr const char* kWaveNames[] = {"Sine", "Sawtooth", "Square", "Triangle", "Random"};
constexpr const char* kSyncNames[] = {"Off", "On"};
constexpr const char* kFilterNames[] = {"Lowpass", "Hipass",     "Bandpass", "Bandreject",
                                        "ParaEQ1", "InvParaEQ1", "ParaEQ2",  "InvParaEQ2",
                                        "ParaEQ3", "InvParaEQ3"};
constexpr const char* kArpNames[] = {"Off",          "Minor1",      "Major1",  "Minor2",
                                     "Major2",       "Riffer1",     "Riffer2", "Riffer3",
                                     "Minor Bounce", "Major Bounce"};

// Both percentage parameters span 0..256 steps of 100/256 percent.
constexpr int32_t kPercentSteps = 256;
constexpr double kPercentPerStep = 0.390625;

// N is deduced from the table, so the range check follows when names are added; kSyncNames accepts
// 0 and 1.
template <int N>
bool WriteName(char* text, const char* const (&names)[N], int32_t value) {
    if (value < 0 || value >= N) return false;
    std::strcpy(text, names[value]);
    return true;
}

}  // namespace

bool FormatParameterValue(char* text, int32_t index, int32_t value) {
    switch (index) {
        case kOsc1Wave:
        case kOsc2Wave: return WriteName(text, kWaveNames, value);
        case kOsc2Sync: return WriteName(text, kSyncNames, value);
        case kVcfType: return WriteName(text, kFilterNames, value);
        case kArpMode: return WriteName(text, kArpNames, value);
        case kOscMix:
        case kVolume: {
            // Outside 0..256 the host shows the number itself; inside, at most 14 bytes.
            if (value < 0 || value > kPercentSteps) return false;
            // A value of 64 gives p = 25: the mix reads 75.0% : 25.0%, oscillator 1's share first,
            // and the volume 25.0%.
            const double p = value * kPercentPerStep;
            char buffer[32];
            if (index == kOscMix) {
                std::snprintf(buffer, sizeof buffer, "%.1f%% : %.1f%%", 100.0 - p, p);
            } else {
                std::snprintf(buffer, sizeof buffer, "%.1f%%", p);
            }
            // Copies just the finished text and its terminator, so text need not hold 32 bytes.
            std::memcpy(text, buffer, std::strlen(buffer) + 1);
            return true;
        }
        default: return false;
    }
}

}  // namespace velvane
