#include "wave_tables.h"
#include "exact_math/exact_math.h"

#include <algorithm>
#include <bit>

namespace velvane {
namespace {

// pi / 1024 as a double: the sine table's angle step, radians per entry.
constexpr double kAnglePerEntry = std::bit_cast<double>(0x3F6921FB54442D18ull);
constexpr int32_t kFullScale = 16384;

// The rules of the waves after the sine, in wave order: the sawtooth ramps up and starts
// again at the tail; the square's and the triangle's halves meet at 1024, and the
// triangle's falling slope runs on through the tail, down to -18016; the pulse is high
// for its first 32 entries.
constexpr WaveRule kWaveRules[kWaveCount - 1] = {
    {.split = kCycleLength,
     .slopeBelow = 16,
     .offsetBelow = -16384,
     .slopeFrom = 16,
     .offsetFrom = -49152},
    {.split = 1024,
     .slopeBelow = 0,
     .offsetBelow = -kFullScale,
     .slopeFrom = 0,
     .offsetFrom = kFullScale},
    {.split = 1024, .slopeBelow = 32, .offsetBelow = -16384, .slopeFrom = -32, .offsetFrom = 49152},
    {.split = 32, .slopeBelow = 0, .offsetBelow = kFullScale, .slopeFrom = 0, .offsetFrom = 0},
};

// The sine needs the correctly rounded function, which the compiler cannot evaluate;
// its entries come generated.
constexpr int16_t kSineEntries[kTableLength] = {
#include "tables/sine_entries.inc"
};

constexpr WaveTables MakeWaveTables() {
    WaveTables tables{};
    for (int32_t i = 0; i < kTableLength; ++i)
        tables.entries[kSine * kTableLength + i] = kSineEntries[i];
    for (int32_t w = kSine + 1; w < kWaveCount; ++w) {
        for (int32_t i = 0; i < kTableLength; ++i) {
            tables.entries[w * kTableLength + i] =
                static_cast<int16_t>(kWaveRules[w - 1].EntryAt(i));
        }
    }
    return tables;
}

constinit const WaveTables kWaveTables = MakeWaveTables();

}  // namespace

const int16_t* WaveTables::Table(int32_t wave) const {
    return entries + std::clamp(wave, 0, kWaveCount - 1) * kTableLength;
}

const WaveRule* WaveTables::RuleOf(const int16_t* table) const {
    for (int32_t w = kSine + 1; w < kWaveCount; ++w)
        if (table == entries + w * kTableLength) return &kWaveRules[w - 1];
    return nullptr;
}

const WaveTables& SharedWaveTables() { return kWaveTables; }

int16_t ComputeSineEntry(int32_t i) {
    // Truncated toward zero, not rounded: entry 2 is 100, not 101.
    const double s = kFullScale * ExactSin(i * kAnglePerEntry);
    return static_cast<int16_t>(static_cast<int32_t>(s));
}

}  // namespace velvane
