// The arpeggiator of a voice: every (period + 1)-th sounding sample it steps through
// one of nine patterns of semitone offsets above the note's base pitch. The voice
// restarts its envelopes and sets the pitch of each step's note.
#pragma once

#include <cstdint>

#include "synth_settings.h"

namespace velvane {

inline constexpr int32_t kArpPatternCount = 9;
inline constexpr int32_t kArpPatternLength = 16;

// Pattern m serves the "Arpeggiator" value m (1..9).
inline constexpr int8_t ArpPatterns[kArpPatternCount][kArpPatternLength] = {
    {0, 3, 7, 12, 15, 19, 24, 27, 31, 36, 39, 43, 48, 51, 55, 60},  // Minor1
    {0, 4, 7, 12, 16, 19, 24, 28, 31, 36, 40, 43, 48, 52, 55, 60},  // Major1
    {0, 3, 7, 10, 12, 15, 19, 22, 24, 27, 31, 34, 36, 39, 43, 46},  // Minor2
    {0, 4, 7, 10, 12, 16, 19, 22, 24, 28, 31, 34, 36, 40, 43, 46},  // Major2
    {0, 12, 0, -12, 12, 0, 12, 0, 0, 12, -12, 0, 12, 0, 12, -12},   // Riffer1
    {0, 12, 24, 0, 12, 24, 12, 0, 24, 12, 0, 0, 12, 0, 0, 24},      // Riffer2
    {0, 12, 19, 0, 0, 7, 0, 7, 0, 12, 19, 0, 12, 19, 0, -12},       // Riffer3
    {0, 3, 7, 12, 15, 19, 24, 27, 31, 27, 24, 19, 15, 12, 7, 3},    // Minor Bounce
    {0, 4, 7, 12, 16, 19, 24, 28, 31, 28, 24, 19, 16, 12, 7, 4},    // Major Bounce
};

struct Arpeggiator {
    int32_t mode = 0;      // the "Arpeggiator" setting captured at note start; 0: no steps
    int32_t counter = 0;   // sounding samples since the last step
    int32_t period = 0;    // samples per step, minus one
    int32_t baseNote = 0;  // pitch number before the pattern's offsets
    uint8_t step = 0;      // pattern entry the next step plays

    // A note start: the mode and tempo as the settings have them now, the count from 0.
    void Start(const SynthSettings& s, int32_t note);

    // Counts a sounding sample; true on every (period + 1)-th one, when a step is due.
    bool Count() {
        ++counter;
        return counter > period;
    }

    // The note of the step that is due, then the count from 0 and the next entry. The
    // pattern follows the current setting.
    int32_t TakeStep(const SynthSettings& s);
};

}  // namespace velvane
