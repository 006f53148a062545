// Render's lockstep voices on every path, the one-lane instance of the plain path
// included, against every voice's whole block through RenderSamples, voice after voice. Random
// songs, including settings and command values outside their ranges, odd block sizes, track counts
// below the sounding voices, shared and overlapping buffers, and voice states no pattern reaches
// (among them vibratos faint enough that the order of a phase advance's additions shows); outputs
// and every voice's whole record must agree to the bit, also when a block comes in several calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "synth/synth_machine.h"
#include "synth/synth_parameters.h"
#include "synth/voice_paths.h"

namespace velvane {
namespace {

// The voice-by-voice Render.
void RenderVoiceByVoice(SynthMachine& machine, float* left, float* right, int32_t sampleCount,
                        int32_t trackCount) {
    if (trackCount < 1) return;
    for (int32_t i = 0; i < std::min(trackCount, kVoiceCount); ++i) {
        SynthVoice& voice = machine.voices[i];
        if (voice.ampEnvelope.stage == kIdle) continue;
        voice.BlockUpdate();
        if (voice.cutPending) {
            voice.cutCountdown = static_cast<int32_t>(std::clamp<int64_t>(
                int64_t{voice.cutCountdown} - sampleCount, std::numeric_limits<int32_t>::min(),
                std::numeric_limits<int32_t>::max()));
        }
        voice.RenderSamples(left, right, sampleCount);
    }
}

// The whole voice, bit for bit, but for the settings pointer and the lane's place (each
// machine has its own) and the padding bytes between fields, which hold whatever a copy
// left there; then the voice's values in its lane. Returns the offset of the first byte that
// differs, or -1 (an offset past the voice for its lane's values).
long FirstDifference(const SynthVoice& a, const SynthVoice& b) {
    SynthVoice x = a;
    SynthVoice y = b;
    y.settings = x.settings;
    LaneRows rows;
    x.TakeLane(rows, 0);
    y.TakeLane(rows, 0);
    __builtin_clear_padding(&x);
    __builtin_clear_padding(&y);
    const auto* p = reinterpret_cast<const unsigned char*>(&x);
    const auto* q = reinterpret_cast<const unsigned char*>(&y);
    for (size_t i = 0; i < sizeof(SynthVoice); ++i)
        if (p[i] != q[i]) return static_cast<long>(i);
    for (int32_t r = 0; r < kLaneRowCount; ++r) {
        const auto row = static_cast<LaneRow>(r);
        if (std::bit_cast<uint32_t>(a.Lane(row)) != std::bit_cast<uint32_t>(b.Lane(row)))
            return static_cast<long>(sizeof(SynthVoice)) + r;
    }
    return -1;
}

// kMirrored: separate buffers that start with the same samples, as cleared ones do, but
// for a few negated ones (zeros among them, which differ only in their sign).
enum class Buffers { kSeparate, kShared, kOverlapping, kMirrored };

struct Song {
    uint32_t seed;
    bool wildValues;   // settings and command values anywhere in the 32-bit range
    bool pokedStates;  // voice fields set directly to values no pattern produces
    Buffers buffers;
};

// Sets one field of the same voice in both machines to a value no pattern produces; the
// lanes then carry the envelopes' stages as the voices now have them.
void Poke(std::mt19937& rng, SynthVoice& a, SynthVoice& b) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto pick = [&](std::initializer_list<float> values) {
        return *(values.begin() + rng() % values.size());
    };
    const auto both = [&](auto set) {
        for (SynthVoice* x : {&a, &b}) {
            set(*x);
            x->StoreEnvelopeStages();
        }
    };
    switch (rng() % 11) {
        case 0: {
            const float v = pick({3000.0f, 5000.0f, -3.0f, nan, inf, -0.0f});
            both([&](SynthVoice& x) { x.Lane(kOsc1SpeedRow) = v; });
            break;
        }
        case 1: {
            const float v = pick({2048.0f, -inf, 1e-30f, nan, -0.0f});
            both([&](SynthVoice& x) { x.Lane(kOsc2SpeedRow) = v; });
            break;
        }
        case 2: {
            const float v = pick({-0.0f, 0.25f, 0.5f, 1.5f, 2047.9999f});
            both([&](SynthVoice& x) { x.Lane(kOsc1PhaseRow) = v; });
            break;
        }
        case 3: {
            const float v = pick({0.0f, -1e-3f, 1.0f, nan});
            both([&](SynthVoice& x) { x.ampEnvelope.rate = v; });
            break;
        }
        case 4: {
            const float v = pick({nan, 2.0f, -1.0f, inf});
            both([&](SynthVoice& x) { x.Lane(kFilterLevelRow) = v; });
            break;
        }
        case 5: {
            const auto v = static_cast<int16_t>(rng() % 65536);
            both([&](SynthVoice& x) { x.filterCountdown = v; });
            break;
        }
        case 6: {
            const int32_t counter = static_cast<int32_t>(rng() % 20000) - 5000;
            const int32_t period = static_cast<int32_t>(rng() % 3000) - 500;
            both([&](SynthVoice& x) {
                x.arpeggio.counter = counter;
                x.arpeggio.period = period;
            });
            break;
        }
        case 7: {
            // Any stage number, also one no envelope has: its step changes nothing, and an
            // amplitude envelope's gives no gain (only a voice that had a note sounds).
            const int32_t v = static_cast<int32_t>(rng() % 11) - 2;
            const bool amp = rng() % 2 == 0 && a.settings != nullptr;
            both([&](SynthVoice& x) { (amp ? x.ampEnvelope : x.filterEnvelope).stage = v; });
            break;
        }
        case 8: {
            // One step from the end of a stage, where the rounded level lands on the
            // stage's bound: the first rate takes the level past it, the second (a tie,
            // rounded to even) stops short, and the third does so from above.
            const int which = static_cast<int>(rng() % 3);
            const bool amp = rng() % 2 == 0 && a.ampEnvelope.stage != kIdle;
            both([&](SynthVoice& x) {
                Envelope& e = amp ? x.ampEnvelope : x.filterEnvelope;
                float& level = x.Lane(amp ? kAmpLevelRow : kFilterLevelRow);
                if (which < 2) {
                    e.stage = kAttack;
                    level = 1.0f - 0x1p-24f;
                    e.rate = which == 0 ? 0x1p-24f + 0x1p-30f : 0x1p-25f;
                } else {
                    e.stage = kDecay;
                    e.sustainLevel = 0.5f;
                    level = 0.5f + 0x1p-24f;
                    e.rate = 0x1p-24f - 0x1p-30f;
                }
            });
            break;
        }
        case 9: {
            // The LFO where its quick sine's bound leaves the cutoff in doubt (a sine of
            // exactly 0 at an integer cutoff), past the quick sine's range, or NaN.
            const float phase = pick({0.0f, -0.0f, 7.999f, 8.5f, -9.0f, 1e6f, nan, inf});
            const float speed = pick({0.0f, 0.0f, 0.25f, -0.5f, nan});
            both([&](SynthVoice& x) {
                x.lfoPhase = phase;
                x.lfoSpeed = speed;
            });
            break;
        }
        default: {
            const float v = pick({1e10f, -2.0f, nan});
            both([&](SynthVoice& x) { x.Lane(kA1Row) = v; });
            break;
        }
    }
}

// Gives a sounding voice of both machines a vibrato far fainter than any command gives:
// its offset moves a fast phase by some 2^-52 of itself, where the three terms of a
// phase advance round differently when they are added in another order.
void FaintVibrato(std::mt19937& rng, SynthMachine& a, SynthMachine& b) {
    const auto pick = [&](std::initializer_list<float> values) {
        return *(values.begin() + rng() % values.size());
    };
    const int32_t first = static_cast<int32_t>(rng() % kVoiceCount);
    for (int32_t i = 0; i < kVoiceCount; ++i) {
        const int32_t v = (first + i) % kVoiceCount;
        if (a.voices[v].ampEnvelope.stage == kIdle) continue;
        const float depth = pick({0x1p-40f, 0x1.8p-42f, 0x1p-38f});
        const float speed = pick({0.25f, 1.0f, 2.5f});
        const float increment = pick({340.3f, 97.13f, 1000.37f});
        for (SynthVoice* x : {&a.voices[v], &b.voices[v]}) {
            x->vibrato.on = true;
            x->vibrato.depth = depth;
            x->vibrato.speed = speed;
            x->Lane(kOsc1SpeedRow) = x->osc1Target = increment;
            x->Lane(kOsc2SpeedRow) = x->osc2Target = increment;
        }
        return;
    }
}

void PlaySong(const Song& song, VoicePath path) {
    std::mt19937 rng(song.seed);
    SynthMachine* a = SynthMachine::Create();
    SynthMachine* b = SynthMachine::Create();
    a->path = path;
    const machines::PluginDescriptor& descriptor = SynthDescriptor();
    const auto value = [&](int32_t low, int32_t high) {
        if (song.wildValues && rng() % 4 == 0)
            return std::uniform_int_distribution<int32_t>(std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max())(rng);
        return std::uniform_int_distribution<int32_t>(low, high)(rng);
    };
    const auto changeParameter = [&](int32_t index) {
        const int32_t v =
            value(descriptor.parameters[index]->minValue, descriptor.parameters[index]->maxValue);
        a->ParameterChanged(index, v);
        b->ParameterChanged(index, v);
    };
    for (int32_t p = 0; p < kParameterCount; ++p)
        if (rng() % 3 == 0) changeParameter(p);

    constexpr int32_t kCommands[] = {0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x11, 0x12};
    constexpr int32_t kBlockSizes[] = {1, 2, 3, 7, 21, 63, 64, 65, 100, 256, 300, 1000};
    for (int block = 0; block < 60; ++block) {
        for (int row = static_cast<int>(rng() % 6); row > 0; --row) {
            const int32_t track = static_cast<int32_t>(rng() % 32);
            const int32_t note = rng() % 3 == 0   ? 255
                                 : rng() % 8 == 0 ? 120
                                                  : static_cast<int32_t>(rng() % 120);
            const int32_t command = rng() % 2 ? 0 : kCommands[rng() % std::size(kCommands)];
            const int32_t commandValue = value(0, 255);
            a->PatternRow(track, note, 0, command, commandValue);
            b->PatternRow(track, note, 0, command, commandValue);
        }
        if (rng() % 10 == 0) changeParameter(static_cast<int32_t>(rng() % kParameterCount));
        if (song.pokedStates && rng() % 3 == 0) {
            const int32_t v = static_cast<int32_t>(rng() % kVoiceCount);
            Poke(rng, a->voices[v], b->voices[v]);
        }
        if (song.pokedStates && rng() % 4 == 0) FaintVibrato(rng, *a, *b);

        const int32_t n = kBlockSizes[rng() % std::size(kBlockSizes)];
        const int32_t tracks = rng() % 5 == 0 ? static_cast<int32_t>(rng() % 36) - 2 : 32;
        // Prefilled buffers, with zeros of both signs.
        std::vector<float> bufferA(2 * n + 8);
        for (float& x : bufferA) x = rng() % 4 == 0 ? -0.0f : static_cast<float>(rng() % 200) - 100;
        const int32_t rightOffset = song.buffers == Buffers::kShared        ? 0
                                    : song.buffers == Buffers::kOverlapping ? 3
                                                                            : n + 8;
        if (song.buffers == Buffers::kMirrored) {
            for (int32_t i = 0; i < n; ++i) {
                float& right = bufferA[rightOffset + i];
                right = bufferA[i];
                if (rng() % 16 == 0) right = -right;
            }
        }
        std::vector<float> bufferB = bufferA;
        // The block in up to three calls, as a host that splits its blocks makes them:
        // the lanes' state stays kept from one call to the next.
        const int32_t calls = 1 + static_cast<int32_t>(rng() % 3);
        for (int32_t call = 0, done = 0; call < calls; ++call) {
            const int32_t length =
                call + 1 < calls ? static_cast<int32_t>(rng() % (n - done + 1)) : n - done;
            a->Render(bufferA.data() + done, bufferA.data() + rightOffset + done, length, tracks);
            RenderVoiceByVoice(*b, bufferB.data() + done, bufferB.data() + rightOffset + done,
                               length, tracks);
            done += length;
        }

        ASSERT_EQ(0, std::memcmp(bufferA.data(), bufferB.data(), bufferA.size() * sizeof(float)))
            << "seed " << song.seed << ", block " << block;
        for (int32_t v = 0; v < kVoiceCount; ++v)
            ASSERT_EQ(-1, FirstDifference(a->voices[v], b->voices[v]))
                << "seed " << song.seed << ", block " << block << ", voice " << v
                << ": the byte at this offset differs";
    }
    a->Destroy(1);
    b->Destroy(1);
}

// Every path the build has; one the processor lacks is skipped, not passed.
class LockstepRenderTest : public testing::TestWithParam<VoicePath> {};

TEST_P(LockstepRenderTest, MatchesTheVoiceByVoiceLoop) {
    if (!ProcessorRuns(GetParam()))
        GTEST_SKIP() << "this processor lacks " << VoicePathName(GetParam());
    const Song songs[] = {
        {1, false, false, Buffers::kSeparate},    {2, false, false, Buffers::kShared},
        {3, true, false, Buffers::kSeparate},     {4, true, false, Buffers::kShared},
        {5, false, false, Buffers::kOverlapping}, {6, true, true, Buffers::kSeparate},
        {7, false, true, Buffers::kShared},       {8, true, true, Buffers::kOverlapping},
        {9, false, false, Buffers::kMirrored},    {10, true, true, Buffers::kMirrored},
    };
    for (const Song& song : songs) {
        for (uint32_t repeat = 0; repeat < 6; ++repeat) {
            Song s = song;
            s.seed = song.seed * 1000 + repeat;
            PlaySong(s, GetParam());
            if (HasFatalFailure()) return;
        }
    }
}

std::string PathName(const testing::TestParamInfo<VoicePath>& path) {
    return VoicePathName(path.param);
}
INSTANTIATE_TEST_SUITE_P(VoicePaths, LockstepRenderTest,
                         testing::ValuesIn(BuiltVoicePaths().begin(), BuiltVoicePaths().end()),
                         PathName);

}  // namespace
}  // namespace velvane
