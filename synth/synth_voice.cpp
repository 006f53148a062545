// A voice alone in a short call: the sample loop's twelve steps (lanes/lockstep_voices.cpp)
// for one voice, and the loop that adds a block of them to the host's buffers; and the
// voice's rules the sample loop calls.
#include "synth_voice.h"

#include <algorithm>
#include <cmath>

#include "tuning.h"

namespace velvane {
namespace {

// Brings a phase that left [0, 2048) back into the cycle, so that no read ever leaves
// the table. Phases inside the cycle are returned untouched.
float IntoCycle(float phase) {
    if (phase >= 0.0f && phase < kCycle) return phase;
    if (!std::isfinite(phase)) return 0.0f;
    const double p = phase;
    const float reduced = static_cast<float>(p - kCycle * std::floor(p / kCycle));
    return reduced == kCycle ? 0.0f : reduced;
}

}  // namespace

void SynthVoice::WrapPhases(float& phase1, float& phase2, int32_t sync) {
    // Wrap tests look at the stored phases. Sync hands oscillator 2 the reduced phase of
    // oscillator 1, discarding oscillator 2's own advance of this sample.
    if (phase1 >= kCycle) {
        phase1 = static_cast<float>(static_cast<double>(phase1) - kCycle);
        if (sync != 0) phase2 = phase1;
    }
    if (phase2 >= kCycle) phase2 = static_cast<float>(static_cast<double>(phase2) - kCycle);
    phase1 = IntoCycle(phase1);
    phase2 = IntoCycle(phase2);
}

bool SynthVoice::DesignFilter(int32_t type, int32_t cutoff, int32_t resonance) {
    FilterResponse response = Response();
    if (!filter.SetResponse(type, cutoff, resonance, response)) return false;
    Lane(kA1Row) = response.a1;
    Lane(kA2Row) = response.a2;
    Lane(kB0Row) = response.b0;
    Lane(kB1Row) = response.b1;
    Lane(kB2Row) = response.b2;
    return true;
}

int32_t SynthVoice::TableIndex(float phase) { return static_cast<int32_t>(TableIndexOf(phase)); }

inline double SynthVoice::NextSample() {
    // 1. Silence: a silent voice adds 0, also for the rest of the block in which it fell
    // silent.
    if (ampEnvelope.stage == kIdle) return 0.0;
    // 2. Arpeggio: the step, on the sample it falls on.
    if (arpeggio.mode > 0) ArpeggioStep();

    // 3. Oscillator read, at the phases as the previous sample left them.
    float& phase1 = Lane(kOsc1PhaseRow);
    float& phase2 = Lane(kOsc2PhaseRow);
    const int16_t w1 = settings->osc1Table[TableIndex(phase1)];
    const int16_t w2 = settings->osc2Table[TableIndex(phase2)];
    // 4. Mix.
    const float oscSample = static_cast<float>(w1 * static_cast<double>(Lane(kOsc1GainRow)) +
                                               w2 * static_cast<double>(Lane(kOsc2GainRow)));

    // 5. Phase advance; the vibrato offset joins oscillator 2's speed before its phase.
    if (vibrato.on) {
        const float offset = Lane(kVibratoRow);
        phase1 = static_cast<float>((static_cast<double>(Lane(kOsc1SpeedRow)) + phase1) + offset);
        phase2 = static_cast<float>((static_cast<double>(Lane(kOsc2SpeedRow)) + offset) + phase2);
    } else {
        phase1 = static_cast<float>(static_cast<double>(Lane(kOsc1SpeedRow)) + phase1);
        phase2 = static_cast<float>(static_cast<double>(Lane(kOsc2SpeedRow)) + phase2);
    }
    // 6. Wrap and sync.
    WrapPhases(phase1, phase2, settings->osc2Sync);

    // 7. Filter envelope.
    FilterEnvelopeStep();

    // 8. Filter update, when the countdown runs out.
    const int16_t countdown = filterCountdown;
    filterCountdown = static_cast<int16_t>(countdown - 1);
    if (countdown == 0) {
        FilterUpdate();
        filterCountdown = kFilterCountdownStart;
    }

    // 9. Filter; the mix becomes x1.
    FilterHistory history{Lane(kX1Row), Lane(kX2Row), Lane(kY1Row), Lane(kY2Row)};
    const double filtered = VoiceFilter::Process(Response(), history, oscSample);
    Lane(kX1Row) = history.x1;
    Lane(kX2Row) = history.x2;
    Lane(kY1Row) = history.y1;
    Lane(kY2Row) = history.y2;
    // 10. Complement: the odd filter types play the input minus the response.
    const float v =
        filter.complement ? static_cast<float>(oscSample - filtered) : static_cast<float>(filtered);
    // 11. Amplitude envelope.
    const float a = AmpEnvelopeStep();
    // 12. Output: the product stays in double until it is added to the buffers, one
    // rounding per channel.
    return static_cast<double>(a) * v;
}

void SynthVoice::RenderSamples(float* left, float* right, int32_t sampleCount) {
    // The voice's samples go through a small buffer of its own before they are added to
    // the host's, so that no store into the host's buffers can touch the voice's state
    // and the sample loop keeps that state in registers. The additions themselves are
    // the same, sample by sample and in the same order.
    constexpr int32_t kChunk = 64;
    double products[kChunk];
    for (int32_t start = 0; start < sampleCount; start += kChunk) {
        const int32_t count = std::min(kChunk, sampleCount - start);
        for (int32_t i = 0; i < count; ++i) products[i] = NextSample();
        float* l = left + start;
        float* r = right + start;
        for (int32_t i = 0; i < count; ++i) {
            l[i] = static_cast<float>(l[i] + products[i]);
            r[i] = static_cast<float>(r[i] + products[i]);
        }
    }
}

}  // namespace velvane
