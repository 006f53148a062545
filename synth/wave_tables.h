// The five single-cycle waveforms both oscillators of every voice read from. They are
// constant data, built by the compiler and shared by every machine of the process.
#pragma once

#include <cstdint>

namespace velvane {

enum Wave : int32_t { kSine, kSawtooth, kSquare, kTriangle, kPulse };

inline constexpr int32_t kWaveCount = 5;
inline constexpr int32_t kCycleLength = 2048;  // entries in one cycle
inline constexpr int32_t kTableLength = 2100;  // the cycle and a tail of 52 entries

// Every wave but the sine is two straight pieces of its entry's index i, through the
// tail too: slopeBelow * i + offsetBelow for i below split, slopeFrom * i + offsetFrom
// from split on. The tables are built from these rules, and the lanes compute entries
// with them instead of reading a table; every product and sum is a small integer, exact
// in a double.
struct WaveRule {
    int32_t split;
    int32_t slopeBelow, offsetBelow;
    int32_t slopeFrom, offsetFrom;

    constexpr int32_t EntryAt(int32_t i) const {
        return i < split ? slopeBelow * i + offsetBelow : slopeFrom * i + offsetFrom;
    }
};

struct WaveTables {
    // Table w starts at entry w * kTableLength; full scale is 16384.
    int16_t entries[kWaveCount * kTableLength];

    // The first entry of wave w; a number outside 0..4 is limited to that range so
    // that no reader ever leaves the block.
    const int16_t* Table(int32_t wave) const;
    // The rule of the wave whose table starts at table, or null for the sine's (and for
    // a pointer to no table's start).
    const WaveRule* RuleOf(const int16_t* table) const;
};

// The tables every machine reads.
const WaveTables& SharedWaveTables();

// Sine entry i computed from the correctly rounded sine; the shared table holds these
// values as generated source (synth/tables/), which a test holds to this function.
int16_t ComputeSineEntry(int32_t i);

}  // namespace velvane
