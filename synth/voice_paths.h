// The ways the machine can render its sounding voices. All of them compute the same
// bits; they differ only in speed. The plain path runs each voice's whole block after
// the previous voice's, alone in one lane; the lane paths run voices side by side in SIMD
// lanes, built for one instruction set each, and are offered only where the processor
// has it.
#pragma once

#include <cstdint>
#include <span>

#include "synth_voice.h"

namespace velvane {

enum class VoicePath : int32_t {
    kPlain,   // voice by voice, each in one lane (the lockstep loop's one-lane instance)
    kSse2,    // lockstep lanes, two doubles to a register
    kAvx2,    // four doubles to a register (x86 builds with g++ only)
    kAvx512,  // eight doubles to a register, AVX-512 Foundation (x86 builds with g++ only)
};

// Every path this build has, whether or not the processor runs it.
std::span<const VoicePath> BuiltVoicePaths();
// Whether this processor has the instructions the path needs.
bool ProcessorRuns(VoicePath path);
// The paths this processor can run, the plain path first and the fastest last.
std::span<const VoicePath> AvailableVoicePaths();
// The fastest path this processor runs, found from its features on the first call.
VoicePath FastestVoicePath();
// A short name for tables and test names: "plain", "sse2", "avx2", "avx512".
const char* VoicePathName(VoicePath path);

// Renders sampleCount samples of voices[0 .. voiceCount - 1], which were sounding when
// the block began and have had their per-block update, through the given path (one the
// processor runs). The outputs reach the buffers in the same order as rendering each
// voice's whole block after the previous voice's.
void RenderVoices(VoicePath path, SynthVoice* const* voices, int32_t voiceCount, float* left,
                  float* right, int32_t sampleCount);

}  // namespace velvane
