#include "voice_paths.h"

#include "lockstep_voices.h"

namespace velvane {
namespace {

// SSE2 is part of every processor the plug-ins build for (x86-64, and the 32-bit build
// requires it), so no path needs a feature test yet.
constexpr VoicePath kPaths[] = {VoicePath::kPlain, VoicePath::kSse2};

// Below this many samples a call costs the lanes more to load and hand back than the
// samples save: such blocks render voice by voice (measured with bench/render_bench).
constexpr int32_t kLaneBreakEven = 3;

void RenderVoiceByVoice(SynthVoice* const* voices, int32_t voiceCount, float* left, float* right,
                        int32_t sampleCount) {
    for (int32_t i = 0; i < voiceCount; ++i) voices[i]->RenderSamples(left, right, sampleCount);
}

}  // namespace

std::span<const VoicePath> AvailableVoicePaths() { return kPaths; }

VoicePath FastestVoicePath() { return AvailableVoicePaths().back(); }

const char* VoicePathName(VoicePath path) {
    switch (path) {
        case VoicePath::kPlain: return "plain";
        case VoicePath::kSse2: return "sse2";
    }
    return "?";
}

void RenderVoices(VoicePath path, SynthVoice* const* voices, int32_t voiceCount, float* left,
                  float* right, int32_t sampleCount) {
    if (path == VoicePath::kPlain || sampleCount < kLaneBreakEven) {
        RenderVoiceByVoice(voices, voiceCount, left, right, sampleCount);
        return;
    }
    switch (path) {
        case VoicePath::kPlain: return;
        case VoicePath::kSse2: RenderVoices(voices, voiceCount, left, right, sampleCount); return;
    }
}

}  // namespace velvane
