// The machine's voices' per-sample values, one row a value and one column a voice: voice
// i's value of row r at at[r][i]. These rows are the only home of those values. The
// sample loop reads a group of neighbouring voices' values with one load a register and
// leaves them with one store a register; everything else reaches a voice's values
// through SynthVoice::Lane.
#pragma once

#include <cstdint>

namespace velvane {

// The rows, every value one float.
enum LaneRow : int32_t {
    kOsc1PhaseRow,  // table entries, [0, 2048)
    kOsc2PhaseRow,
    kOsc1SpeedRow,  // table entries per sample
    kVibratoRow,    // the vibrato offset while vibrato is on, kNoVibrato while it is off
    kOsc2SpeedRow,
    kOsc1GainRow,
    kOsc2GainRow,
    kB0Row,  // the filter's response (FilterResponse)
    kB1Row,
    kB2Row,
    kA1Row,
    kA2Row,
    kX1Row,  // the filter's history (FilterHistory); x1 is also the last mix
    kX2Row,
    kY1Row,
    kY2Row,
    kFilterLevelRow,  // the envelopes' levels
    kAmpLevelRow,
    kFilterFallRow,  // the filter envelope's stage, as the sample loop carries it
    kFilterSignRow,
    kFilterBoundRow,
    kAmpFallRow,  // the amplitude envelope's stage
    kAmpSignRow,
    kAmpBoundRow,
    kLaneRowCount
};

// The vibrato row of a voice without vibrato: -0, which leaves every sum it joins as it
// was.
inline constexpr float kNoVibrato = -0.0f;

// One value of 32 voices to a row. Not filled when declared: a copy is written before it
// is read, and the machine's own rows start as LaneRows{}, all 0.
struct LaneRows {
    static constexpr int32_t kWidth = 32;
    float at[kLaneRowCount][kWidth];
};

// The columns of some rows from one on: lane j's value of row r at Row(r)[j].
class LaneColumns {
public:
    LaneColumns(LaneRows& rows, int32_t first) : first_(&rows.at[0][first]) {}
    explicit LaneColumns(float* first) : first_(first) {}
    float* Row(LaneRow row) const { return first_ + row * LaneRows::kWidth; }

private:
    float* first_;
};

}  // namespace velvane
