// The sounding voices' samples for one Render call, added into the host's buffers.
// Voices run up to four at a time in lockstep: SynthVoice::NextSample's steps, one SSE2
// lane per voice, two voices to a register. That shares the instructions of the sample
// loop while every voice keeps its own results to the bit.
#pragma once

#include <cstdint>

#include "synth_voice.h"

namespace velvane {

// Renders sampleCount samples of voices[0 .. voiceCount - 1], which were sounding when
// the block began and have had their per-block update. The outputs reach the buffers in
// the same order as rendering each voice's whole block after the previous voice's:
// voice by voice for every sample, left before right (left and right may be one buffer).
void RenderVoices(SynthVoice* const* voices, int32_t voiceCount, float* left, float* right,
                  int32_t sampleCount);

}  // namespace velvane
