/*
 * Looks up both oscillator increments of a step by its note, in a table that holds one tuning at a
 * time and fills on demand.
 */
#include "arpeggio_pitches.h"

#include "synth_settings.h"
#include "tuning.h"

namespace velvane {

ArpeggioPitches::Tuning ArpeggioPitches::TuningOf(const SynthSettings& s) {
    return {s.synthDetune, s.osc2Detune, s.osc2Finetune};
}

ArpeggioPitches::Increments ArpeggioPitches::Compute(int32_t note, const SynthSettings& s) {
    const float pitch = static_cast<float>(note);
    return {PitchIncrement(s.synthDetune + static_cast<double>(pitch)),
            PitchIncrement(Osc2Semitones(s) + s.synthDetune + static_cast<double>(pitch))};
}

ArpeggioPitches::Increments ArpeggioPitches::Of(int32_t note, const SynthSettings& s) {
    // In 64 bits a note near the int32_t maximum cannot overflow; note -30 gives slot 0.
    const int64_t slot = int64_t{note} - kLowestNote;
    if (slot < 0 || slot >= kNoteCount) return Compute(note, s);
    const Tuning tuning = TuningOf(s);
    // Without started_, a first tuning of all zeros would match the default tuning_ and unset
    // increments would be read.
    if (!started_ || !(tuning == tuning_)) {
        // Marking osc1 is enough: the test below reads only it, and Compute replaces both.
        for (Increments& increments : increments_) increments.osc1 = kNotYet;
        tuning_ = tuning;
        started_ = true;
    }
    Increments& increments = increments_[slot];
    if (increments.osc1 == kNotYet) increments = Compute(note, s);
    return increments;
}

}  // namespace velvane
