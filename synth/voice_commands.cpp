// The per-track pattern commands, the per-block movements (vibrato, slides, note cut,
// glide) and the arpeggiator.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "exact_math/exact_math.h"
#include "synth_voice.h"

namespace velvane {
namespace {

// 0.001: pitch-slide step, table entries per sample per value unit, per Render call.
constexpr float kPitchSlideStep = std::bit_cast<float>(0x3A83126Fu);
// 1/16: vibrato depth (table entries per sample) and speed (radians per Render call)
// per nibble unit.
constexpr float kVibratoStep = 0.0625f;
// 6.2831855, the float nearest 2 pi: the vibrato phase wraps here.
constexpr float kTwoPi = std::bit_cast<float>(0x40C90FDBu);
// 1/127 rounded to float: the glide setting's share of a full step per Render call.
constexpr float kGlideScale = std::bit_cast<float>(0x3C010204u);
// The cutoff slide up stops here, below the parameter's own top of 240.
constexpr float kCutoffSlideCeiling = 127.0f;
// 0.0038962: semitones per finetune step.
constexpr float kFinetuneStep = std::bit_cast<float>(0x3B7F5764u);
// 1/12 as a double: semitones to octaves.
constexpr double kOctavesPerSemitone = std::bit_cast<double>(0x3FB5555555555555ull);
// A note cut counts 32 samples per value unit.
constexpr int32_t kCutSamplesPerUnit = 32;

// Moves a current increment toward its target by at most step, never past it.
void Approach(float& speed, float target, double step) {
    if (speed < target) {
        const double s = speed + step;
        speed = s > target ? target : static_cast<float>(s);
    } else {
        const double s = speed - step;
        speed = s < target ? target : static_cast<float>(s);
    }
}

}  // namespace

void SynthVoice::SetCommand(int32_t newCommand, int32_t value) {
    command = newCommand;
    commandValue = value;
    if (newCommand == kVibrato) {
        VibratoOn(value >> 4, value & 15);
        cutPending = false;
        return;
    }
    VibratoOff();
    if (newCommand == kNoteCut && value > 0) {
        const int64_t samples = int64_t{value} * kCutSamplesPerUnit;
        cutCountdown =
            static_cast<int32_t>(std::min<int64_t>(samples, std::numeric_limits<int32_t>::max()));
        cutPending = true;
    } else {
        cutPending = false;  // the countdown keeps its value
    }
}

void SynthVoice::VibratoOn(int32_t depth, int32_t speed) {
    vibratoOn = true;
    vibratoSpeed = static_cast<float>(speed * static_cast<double>(kVibratoStep));
    vibratoDepth = static_cast<float>(depth * static_cast<double>(kVibratoStep));
}

void SynthVoice::VibratoOff() { vibratoOn = false; }

void SynthVoice::BlockUpdate() {
    VibratoStep();
    const int32_t v = commandValue;
    switch (command) {
        case kPitchSlideUp: {
            const double d = v * static_cast<double>(kPitchSlideStep);
            osc1Target = static_cast<float>(osc1Target + d);
            osc2Target = static_cast<float>(osc2Target + d);
            break;
        }
        case kPitchSlideDown: {
            const double d = v * static_cast<double>(kPitchSlideStep);
            const double t1 = osc1Target - d;
            const double t2 = osc2Target - d;
            osc1Target = t1 < 0.0 ? 0.0f : static_cast<float>(t1);
            osc2Target = t2 < 0.0 ? 0.0f : static_cast<float>(t2);
            break;
        }
        case kNoteCut:
            // Runs on every call while the command stays: each repeat recomputes the
            // release rates from the current levels.
            if (cutCountdown <= 0) {
                cutPending = false;
                NoteRelease();
            }
            break;
        case kCutoffSlideUp: {
            const double c = static_cast<double>(baseCutoff) + v;
            baseCutoff = c > kCutoffSlideCeiling ? kCutoffSlideCeiling : static_cast<float>(c);
            break;
        }
        case kCutoffSlideDown: {
            const double c = static_cast<double>(baseCutoff) - v;
            baseCutoff = c < 0.0 ? 0.0f : static_cast<float>(c);
            break;
        }
        default: break;
    }
    GlideStep();
}

void SynthVoice::VibratoStep() {
    if (!vibratoOn) return;
    // The offset uses the phase before this call's advance.
    vibratoOffset = static_cast<float>(ExactSin(static_cast<double>(vibratoPhase)) * vibratoDepth);
    double phase = static_cast<double>(vibratoPhase) + vibratoSpeed;
    if (phase > kTwoPi) phase -= kTwoPi;
    vibratoPhase = static_cast<float>(phase);
}

void SynthVoice::GlideStep() {
    // A glide above 127 would turn the step around and drive the increments away from
    // their targets; the step stops at 0 instead.
    const double step = std::max(0.0, 1.0 - static_cast<double>(settings->glide) * kGlideScale);
    Approach(osc1Speed, osc1Target, step);
    Approach(osc2Speed, osc2Target, step);
}

void SynthVoice::TakeArpeggioStep() {
    EnvelopeRestart(false);
    arpCounter = 0;

    const SynthSettings& s = *settings;
    // The pattern follows the current setting; a setting without a pattern (0, or
    // 10..16) and a step beyond a pattern's end play the base note.
    int32_t offset = 0;
    if (s.arpMode >= 1 && s.arpMode <= kArpPatternCount && arpStep < kArpPatternLength) {
        offset = arpTables[s.arpMode - 1][arpStep];
    }
    const int32_t note = baseNote + offset;
    arpStep = static_cast<uint8_t>(arpStep + 1);
    if (arpStep >= s.arpSteps) arpStep = 0;

    // Without the synth finetune: that applies only to the pitch set at note start.
    const float n = static_cast<float>(note);
    osc1Target = static_cast<float>(
        ExactPow(2.0, (s.synthDetune + static_cast<double>(n)) * kOctavesPerSemitone));
    osc2Target =
        static_cast<float>(ExactPow(2.0, (s.osc2Finetune * static_cast<double>(kFinetuneStep) +
                                          s.osc2Detune + s.synthDetune + static_cast<double>(n)) *
                                             kOctavesPerSemitone));
}

}  // namespace velvane
