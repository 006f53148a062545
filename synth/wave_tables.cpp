#include "wave_tables.h"
#include "exact_math/exact_math.h"

#include <algorithm>
#include <bit>

namespace velvane {
namespace {

// pi / 1024 as a double: the sine table's angle step, radians per entry.
constexpr double kAnglePerEntry = std::bit_cast<double>(0x3F6921FB54442D18ull);
constexpr int32_t kFullScale = 16384;

// The sine needs the correctly rounded function, which the compiler cannot evaluate;
// its entries come generated. The other waves are simple integer rules.
constexpr int16_t kSineEntries[kTableLength] = {
#include "tables/sine_entries.inc"
};

constexpr WaveTables MakeWaveTables() {
    WaveTables tables{};
    int16_t* sine = tables.entries + kSine * kTableLength;
    int16_t* saw = tables.entries + kSawtooth * kTableLength;
    int16_t* square = tables.entries + kSquare * kTableLength;
    int16_t* triangle = tables.entries + kTriangle * kTableLength;
    int16_t* pulse = tables.entries + kPulse * kTableLength;
    for (int32_t i = 0; i < kTableLength; ++i) {
        sine[i] = kSineEntries[i];
        saw[i] = static_cast<int16_t>((i % kCycleLength - 1024) * 16);
        square[i] = static_cast<int16_t>(i < 1024 ? -kFullScale : kFullScale);
        // The falling slope runs on through the tail, down to -18016.
        triangle[i] = static_cast<int16_t>(i < 1024 ? (i - 512) * 32 : (1536 - i) * 32);
        pulse[i] = static_cast<int16_t>(i < 32 ? kFullScale : 0);
    }
    return tables;
}

constinit const WaveTables kWaveTables = MakeWaveTables();

}  // namespace

const int16_t* WaveTables::Table(int32_t wave) const {
    return entries + std::clamp(wave, 0, kWaveCount - 1) * kTableLength;
}

const WaveTables& SharedWaveTables() { return kWaveTables; }

int16_t ComputeSineEntry(int32_t i) {
    // Truncated toward zero, not rounded: entry 2 is 100, not 101.
    const double s = kFullScale * ExactSin(i * kAnglePerEntry);
    return static_cast<int16_t>(static_cast<int32_t>(s));
}

}  // namespace velvane
