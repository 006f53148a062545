// The sounding voices' samples for one Render call, added into the host's buffers: the
// sample kernel, written once for every lane type. Voices run in groups in lockstep, one
// lane per voice (one voice to a plain double, two to an SSE2 register, four to an AVX2
// one, eight to an AVX-512 one). That shares the instructions of the sample loop while
// every voice keeps its own results to the bit. Each instruction set has its own entry;
// the wider ones exist only in x86 builds with g++, and only a processor with the set may
// call its entry.
#pragma once

#include <cstdint>

#include "synth/synth_voice.h"

namespace velvane {

// A voice alone in its lane gains on SynthVoice::RenderSamples only from about this many
// samples on: below it, the lane's fixed cost of a call (taking the voice into its
// registers, handing it back) is more than one voice's samples save. Many voices side by
// side hide that cost; one voice alone in a call pays it in full (docs/performance.md).
inline constexpr int32_t kLoneLaneBreakEven = 8;

// Renders sampleCount samples of voices[0 .. voiceCount - 1], which were sounding when
// the block began and have had their per-block update. The outputs reach the buffers in
// the same order as rendering each voice's whole block after the previous voice's:
// voice by voice for every sample, left before right (left and right may be one buffer).
// Groups of neighbouring voices read and leave their lanes in place. The one-lane entry
// runs every voice alone in one lane; it is built with the SSE2 entry, for the default
// instruction set.
void RenderVoicesOneLane(SynthVoice* const* voices, int32_t voiceCount, float* left, float* right,
                         int32_t sampleCount);
void RenderVoicesSse2(SynthVoice* const* voices, int32_t voiceCount, float* left, float* right,
                      int32_t sampleCount);
void RenderVoicesAvx2(SynthVoice* const* voices, int32_t voiceCount, float* left, float* right,
                      int32_t sampleCount);
void RenderVoicesAvx512(SynthVoice* const* voices, int32_t voiceCount, float* left, float* right,
                        int32_t sampleCount);

}  // namespace velvane
