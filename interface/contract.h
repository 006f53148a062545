// The numbers host and machines agree on beyond the records and the operation table:
// what a pattern row's note means, the one sample rate, the scale of the sample
// buffers and how many tracks a machine may be given.
#pragma once

#include <cstdint>

namespace machines {

// PatternRow notes: 0 to 119 are pitches, kReleaseNote releases the track's note, any
// higher value carries no note; the host sends kNoNote for a row without one.
inline constexpr int32_t kReleaseNote = 120;
inline constexpr int32_t kNoNote = 255;

// Samples per second of every Render call; machines never ask the host for a rate.
inline constexpr int32_t kSampleRate = 44100;

// The sample value of full level in the buffers Render fills: ±32768, where sound files
// and audio devices have ±1.0. A power of two, so converting changes no sample's digits.
inline constexpr float kFullScale = 32768.0f;

// Render's trackCount and PatternRow's track stay below this: tracks 0 to 31.
inline constexpr int32_t kMaxTracks = 32;

}  // namespace machines
