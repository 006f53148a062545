// The five single-cycle waveforms both oscillators of every voice read from.
#pragma once

#include <cstdint>

namespace velvane {

enum Wave : int32_t { kSine, kSawtooth, kSquare, kTriangle, kPulse };

inline constexpr int32_t kWaveCount = 5;
inline constexpr int32_t kCycleLength = 2048;  // entries in one cycle
inline constexpr int32_t kTableLength = 2100;  // the cycle and a tail of 52 entries

struct WaveTables {
    // Table w starts at entry w * kTableLength; full scale is 16384.
    int16_t entries[kWaveCount * kTableLength];

    // The first entry of wave w; a number outside 0..4 is limited to that range so
    // that no reader ever leaves the block.
    const int16_t* Table(int32_t wave) const;
};

// Fills all 5 x 2100 entries; run once when a machine is created.
void BuildWaveTables(WaveTables& tables);

}  // namespace velvane
