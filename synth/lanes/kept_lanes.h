// The lanes' state between Render calls. A machine's voices that rendered in lanes leave
// the values their samples change in these rows, each at its voice's slot, so that the
// next call takes a group of neighbouring voices back with one load a register and hands
// it back with one store a register, instead of a load and a store for every value of
// every voice. While its slot is held, a voice's own phases, filter history and envelope
// levels are out of date: the machine has them handed back before anything else reads
// or changes its voices.
#pragma once

#include <cstdint>

#include "synth/synth_voice.h"

namespace velvane {

// The rows of per-lane values, every value one float.
enum LaneRow : int32_t {
    kOsc1PhaseRow,
    kOsc2PhaseRow,
    kOsc1SpeedRow,
    kVibratoRow,
    kOsc2SpeedRow,
    kOsc1GainRow,
    kOsc2GainRow,
    kB0Row,
    kB1Row,
    kB2Row,
    kA1Row,
    kA2Row,
    kX1Row,
    kX2Row,
    kY1Row,
    kY2Row,
    kFilterLevelRow,
    kAmpLevelRow,
    kFilterFallRow,  // the filter envelope's stage, as the lanes carry it
    kFilterSignRow,
    kFilterBoundRow,
    kAmpFallRow,  // the amplitude envelope's stage
    kAmpSignRow,
    kAmpBoundRow,
    kLaneRowCount
};

// One value of 32 lanes to a row.
struct LaneRows {
    static constexpr int32_t kWidth = 32;
    float at[kLaneRowCount][kWidth];
};

// The columns of some rows from one on: lane j's value of row r at Row(r)[j].
class LaneColumns {
public:
    LaneColumns(LaneRows& rows, int32_t first) : first_(&rows.at[0][first]) {}
    float* Row(LaneRow row) const { return first_ + row * LaneRows::kWidth; }

private:
    float* first_;
};

class KeptLanes {
public:
    static constexpr int32_t kSlots = LaneRows::kWidth;

    // The kept lanes of voices[0 .. kSlots - 1].
    explicit KeptLanes(SynthVoice* voices) : voices_(voices) {}
    KeptLanes(const KeptLanes&) = delete;
    KeptLanes& operator=(const KeptLanes&) = delete;

    // The slot of one of the voices.
    int32_t SlotOf(const SynthVoice* voice) const { return static_cast<int32_t>(voice - voices_); }
    // Which of the count slots from first on are held, bit j for slot first + j.
    uint32_t Held(int32_t first, int32_t count) const { return (held_ >> first) & Lanes(count); }
    bool Holds(const SynthVoice* voice) const { return (held_ >> SlotOf(voice) & 1u) != 0; }
    // The slots from first on hold what their lanes left, bit j of lanes for slot
    // first + j; the others of the count slots hold nothing.
    void SetHeld(int32_t first, int32_t count, uint32_t lanes) {
        const uint32_t mask = Lanes(count) << first;
        held_ = (held_ & ~mask) | (lanes << first & mask);
    }
    LaneColumns Columns(int32_t first) { return {rows_, first}; }

    // Writes what the slot holds of the voice back into it; the slot no longer holds it.
    void HandBack(const SynthVoice* voice) {
        if (Holds(voice)) HandBackSlot(SlotOf(voice));
    }
    void HandBackAll() {
        while (held_ != 0) HandBackSlot(__builtin_ctz(held_));
    }

private:
    // Bits 0 to count - 1.
    static uint32_t Lanes(int32_t count) { return count >= 32 ? ~0u : (1u << count) - 1; }
    void HandBackSlot(int32_t slot);

    SynthVoice* const voices_;
    uint32_t held_ = 0;  // bit i: slot i's values are here, not in voices_[i]
    LaneRows rows_;      // written before they are read: no fill
};

}  // namespace velvane
