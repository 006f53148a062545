// The oscillator increments of the arpeggio's step notes. A step's pitch depends only on
// its note and three tuning settings, and the steps of every voice come back to the same
// few notes, so each increment is computed once for the tuning it was computed under
// instead of taking two powers at every step.
#pragma once

#include <cstdint>

namespace velvane {

struct SynthSettings;

class ArpeggioPitches {
public:
    struct Increments {
        float osc1, osc2;  // table entries per sample
    };

    // The increments of a step to note under the settings' tuning: to the bit what
    // Compute gives, computed only the first time a note is asked for under a tuning.
    Increments Of(int32_t note, const SynthSettings& s);

    // The increments themselves: the note, and the detunes above it. The synth's own
    // finetune belongs to the note start, not to the steps.
    static Increments Compute(int32_t note, const SynthSettings& s);

private:
    // Step notes that pattern rows give: base pitches -18..101 and offsets -12..60.
    static constexpr int32_t kLowestNote = -30;
    static constexpr int32_t kNoteCount = 192;
    // An increment no note has (they are powers of two), marking a note not computed yet.
    static constexpr float kNotYet = -1.0f;

    // The tuning the increments were computed under; the first step under another one
    // starts afresh.
    struct Tuning {
        int32_t synthDetune, osc2Detune, osc2Finetune;
        bool operator==(const Tuning&) const = default;
    };
    static Tuning TuningOf(const SynthSettings& s);

    Tuning tuning_{0, 0, 0};
    bool started_ = false;
    Increments increments_[kNoteCount];  // written when the first tuning is taken: no fill
};

}  // namespace velvane
