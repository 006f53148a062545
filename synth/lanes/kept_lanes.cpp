/*
 * Copies a held slot's phases, filter history and envelope levels back into its voice; the other
 * rows are not written back.
 */
#include "synth/lanes/kept_lanes.h"

namespace velvane {

void KeptLanes::HandBackSlot(int32_t slot) {
    SynthVoice& voice = voices_[slot];
    const auto value = [&](LaneRow row) { return rows_.at[row][slot]; };
    voice.osc1Phase = value(kOsc1PhaseRow);
    voice.osc2Phase = value(kOsc2PhaseRow);
    // The filter's latest input is also the last oscSample, so one row fills both.
    voice.oscSample = value(kX1Row);
    voice.filter.x1 = value(kX1Row);
    voice.filter.x2 = value(kX2Row);
    voice.filter.y1 = value(kY1Row);
    voice.filter.y2 = value(kY2Row);
    voice.filterEnvelope.level = value(kFilterLevelRow);
    voice.ampEnvelope.level = value(kAmpLevelRow);
    // Without this, HandBackAll's loop would never end.
    held_ &= ~(1u << slot);
}

}  // namespace velvane
