// The per-track pattern commands and the per-block movements: vibrato, slides, note
// cut, glide.
#include <algorithm>
#include <bit>
#include <limits>

#include "synth_voice.h"

namespace velvane {
namespace {

// 0.001: pitch-slide step, table entries per sample per value unit, per Render call.
constexpr float kPitchSlideStep = std::bit_cast<float>(0x3A83126Fu);
// 1/127 rounded to float: the glide setting's share of a full step per Render call.
constexpr float kGlideScale = std::bit_cast<float>(0x3C010204u);
// The cutoff slide up stops here, below the parameter's own top of 240.
constexpr float kCutoffSlideCeiling = 127.0f;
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
        vibrato.Start(value >> 4, value & 15);
        cutPending = false;
        return;
    }
    vibrato.Stop();
    Lane(kVibratoRow) = kNoVibrato;
    if (newCommand == kNoteCut && value > 0) {
        const int64_t samples = int64_t{value} * kCutSamplesPerUnit;
        cutCountdown =
            static_cast<int32_t>(std::min<int64_t>(samples, std::numeric_limits<int32_t>::max()));
        cutPending = true;
    } else {
        cutPending = false;  // the countdown keeps its value
    }
}

void SynthVoice::BlockMoves() {
    if (vibrato.on) Lane(kVibratoRow) = vibrato.Step();
    const int32_t v = commandValue;
    // The commands here are those MovesPerBlock names: BlockUpdate skips the others.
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

void SynthVoice::GlideStep() {
    // Most voices are not gliding; they skip the step's arithmetic.
    if (SpeedsAtTargets()) return;
    // A glide above 127 would turn the step around and drive the increments away from
    // their targets; the step stops at 0 instead.
    const double step = std::max(0.0, 1.0 - static_cast<double>(settings->glide) * kGlideScale);
    Approach(Lane(kOsc1SpeedRow), osc1Target, step);
    Approach(Lane(kOsc2SpeedRow), osc2Target, step);
}

}  // namespace velvane
