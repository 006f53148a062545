#include "voice_paths.h"

// VELVANE_NO_LANES: a build for a processor without the x86 instruction sets (the page's
// WebAssembly), where only the plain path exists and renders each voice by itself.
#if !defined(VELVANE_NO_LANES)
#include "lanes/lockstep_voices.h"
#endif

#if defined(VELVANE_WIDE_LANES)
#include <cpuid.h>

#include <cstdint>
#endif

namespace velvane {
namespace {

// SSE2 is part of every processor the plug-ins build for (x86-64, and the 32-bit build
// requires it). The wider lanes are built for x86 of either width (VELVANE_WIDE_LANES).
constexpr VoicePath kBuilt[] = {
    VoicePath::kPlain,
#if !defined(VELVANE_NO_LANES)
    VoicePath::kSse2,
#endif
#if defined(VELVANE_WIDE_LANES)
    VoicePath::kAvx2,
    VoicePath::kAvx512,
#endif
};
constexpr int32_t kBuiltCount = sizeof kBuilt / sizeof kBuilt[0];

#if !defined(VELVANE_NO_LANES)
// A call of fewer voice-samples than this (sounding voices times samples) renders voice by
// voice: there the lanes' fixed cost of a call, taking the voices into the registers and
// handing them back, is more than they save (docs/performance.md gives the figures).
constexpr int64_t kLaneBreakEven = 8;
#endif

void RenderVoiceByVoice(SynthVoice* const* voices, int32_t voiceCount, float* left, float* right,
                        int32_t sampleCount) {
    for (int32_t i = 0; i < voiceCount; ++i) voices[i]->RenderSamples(left, right, sampleCount);
}

#if defined(VELVANE_WIDE_LANES)
// The processor's features straight from CPUID, and whether the system saves the wide
// registers (XCR0); not through the compiler's feature test, whose start-up code would
// run when the library loads.
enum class Registers { kAvx, kAvx512 };

bool Supports(Registers registers, uint32_t leaf7Bit) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
    uint32_t xcr0Low = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    // SSE and AVX state; for AVX-512 also the mask registers and both upper halves.
    const uint32_t saved = registers == Registers::kAvx ? 0x06u : 0xE6u;
    if ((xcr0Low & saved) != saved) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & leaf7Bit) != 0;
}
#endif

// The paths in kBuilt order that the processor runs; found once, then only read.
struct Available {
    VoicePath paths[kBuiltCount];
    int32_t count;
};

Available FindAvailable() {
    Available available{};
    for (VoicePath path : kBuilt)
        if (ProcessorRuns(path)) available.paths[available.count++] = path;
    return available;
}

}  // namespace

std::span<const VoicePath> BuiltVoicePaths() { return kBuilt; }

bool ProcessorRuns(VoicePath path) {
    switch (path) {
        case VoicePath::kPlain: return true;
#if defined(VELVANE_NO_LANES)
        case VoicePath::kSse2: return false;
#else
        case VoicePath::kSse2: return true;
#endif
#if defined(VELVANE_WIDE_LANES)
        case VoicePath::kAvx2: return Supports(Registers::kAvx, bit_AVX2);
        case VoicePath::kAvx512: return Supports(Registers::kAvx512, bit_AVX512F);
#else
        case VoicePath::kAvx2:
        case VoicePath::kAvx512: return false;
#endif
    }
    return false;
}

std::span<const VoicePath> AvailableVoicePaths() {
    // Initialised on the first call (a machine's creation), never in the audio path.
    static const Available available = FindAvailable();
    return {available.paths, static_cast<size_t>(available.count)};
}

VoicePath FastestVoicePath() { return AvailableVoicePaths().back(); }

const char* VoicePathName(VoicePath path) {
    switch (path) {
        case VoicePath::kPlain: return "plain";
        case VoicePath::kSse2: return "sse2";
        case VoicePath::kAvx2: return "avx2";
        case VoicePath::kAvx512: return "avx512";
    }
    return "?";
}

void RenderVoices(VoicePath path, SynthVoice* const* voices, int32_t voiceCount, float* left,
                  float* right, int32_t sampleCount) {
#if defined(VELVANE_NO_LANES)
    (void)path;
    RenderVoiceByVoice(voices, voiceCount, left, right, sampleCount);
#else
    // Short calls of few voices render voice by voice, and so do the plain path's voices,
    // all alone in their lanes, below the lanes' own rule for a voice alone
    // (kLoneLaneBreakEven), taken here before their entry.
    if (int64_t{voiceCount} * sampleCount < kLaneBreakEven ||
        (path == VoicePath::kPlain && sampleCount < kLoneLaneBreakEven)) {
        RenderVoiceByVoice(voices, voiceCount, left, right, sampleCount);
        return;
    }
    switch (path) {
        case VoicePath::kPlain:
            RenderVoicesOneLane(voices, voiceCount, left, right, sampleCount);
            return;
        case VoicePath::kSse2:
            RenderVoicesSse2(voices, voiceCount, left, right, sampleCount);
            return;
#if defined(VELVANE_WIDE_LANES)
        case VoicePath::kAvx2:
            RenderVoicesAvx2(voices, voiceCount, left, right, sampleCount);
            return;
        case VoicePath::kAvx512:
            RenderVoicesAvx512(voices, voiceCount, left, right, sampleCount);
            return;
#else
        case VoicePath::kAvx2:
        case VoicePath::kAvx512: return;
#endif
    }
#endif
}

}  // namespace velvane
