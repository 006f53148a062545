#include "arpeggiator.h"

#include "interface/contract.h"

namespace velvane {
namespace {

// Samples in one minute.
constexpr int32_t kSamplesPerMinute = 60 * machines::kSampleRate;
// Arpeggio steps per beat.
constexpr int32_t kStepsPerBeat = 4;

}  // namespace

void Arpeggiator::Start(const SynthSettings& s, int32_t note) {
    baseNote = note;
    mode = s.arpMode;
    counter = 0;
    const int64_t samplesPerStep = int64_t{kStepsPerBeat} * s.arpBpm;
    period = samplesPerStep > 0 ? static_cast<int32_t>(kSamplesPerMinute / samplesPerStep)
                                : kSamplesPerMinute;
    step = 1;
}

int32_t Arpeggiator::TakeStep(const SynthSettings& s) {
    counter = 0;
    // A setting without a pattern (0, or 10..16) and a step beyond a pattern's end play
    // the base note.
    int32_t offset = 0;
    if (s.arpMode >= 1 && s.arpMode <= kArpPatternCount && step < kArpPatternLength) {
        offset = ArpPatterns[s.arpMode - 1][step];
    }
    step = static_cast<uint8_t>(step + 1);
    if (step >= s.arpSteps) step = 0;
    return baseNote + offset;
}

}  // namespace velvane
