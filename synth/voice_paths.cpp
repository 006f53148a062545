#include "voice_paths.h"

#include "lockstep_voices.h"

namespace velvane {
namespace {

// SSE2 is part of every processor the plug-ins build for (x86-64, and the 32-bit build
// requires it), so no path needs a feature test yet.
constexpr VoicePath kPaths[] = {VoicePath::kPlain, VoicePath::kSse2};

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
    switch (path) {
        case VoicePath::kPlain:
            for (int32_t i = 0; i < voiceCount; ++i)
                voices[i]->RenderSamples(left, right, sampleCount);
            return;
        case VoicePath::kSse2: RenderVoices(voices, voiceCount, left, right, sampleCount); return;
    }
}

}  // namespace velvane
