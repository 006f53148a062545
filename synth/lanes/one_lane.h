// One voice as a lane: the scalar lane type, with the interface every lane type has
// (sse2_lanes.h, avx2_lanes.h, avx512_lanes.h, lane_pair.h). The lockstep sample loop is
// written once against these operations; with this type it runs one voice in plain
// doubles. Every lane does exactly the double operation a single voice would do,
// rounding included, so a lane's results are the voice's own to the bit; only the
// instructions are shared.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "synth/tuning.h"
#include "synth/wave_tables.h"

namespace velvane {

// Two oscillator cycles (4096.0f): a phase below it is one that one wrap brings back
// into the cycle. As a bit pattern, the float patterns below it that have no sign bit are
// exactly the values in [+0, kTwoCycles).
inline constexpr float kTwoCycles = 2.0f * kCycle;
inline constexpr uint32_t kTwoCyclesPattern = std::bit_cast<uint32_t>(kTwoCycles);
static_assert(kTwoCyclesPattern == 0x45800000u);

// A bit per lane, lane 0 in bit 0: which lanes a test picked out.
using LaneBits = int;

// Without vibrato a phase advance is one sum of two floats, formed in double and rounded
// to float, and a wrap is one difference. A double carries more than twice a float's
// digits, so rounding first to double and then to float gives the float sum (or
// difference) rounded once: the float operation itself, in every rounding mode. Phases
// of voices without vibrato and sync therefore run in float, both oscillators' phases of
// all lanes in one register (the Phases types below).

// One voice: a plain double.
struct OneLane {
    static constexpr int kCount = 1;

    double v;

    static OneLane Splat(double x) { return {x}; }
    static double Get(OneLane x, int) { return x.v; }
    static void Set(OneLane& x, int, double value) { x.v = value; }
    // Lane j from values[j], each float taken exactly as a double.
    static OneLane FromFloats(const float* values) { return {values[0]}; }
    static OneLane FromDoubles(const double* values) { return {values[0]}; }
    // Lane j rounded to float, to to[j].
    static void StoreFloats(OneLane x, float* to) { *to = static_cast<float>(x.v); }
    // Lane j goes to to[j * stride].
    static void Store(OneLane x, double* to, int32_t) { *to = x.v; }
};

inline OneLane operator+(OneLane a, OneLane b) { return {a.v + b.v}; }
inline OneLane operator-(OneLane a, OneLane b) { return {a.v - b.v}; }
inline OneLane operator*(OneLane a, OneLane b) { return {a.v * b.v}; }
inline OneLane RoundToFloat(OneLane x) { return {static_cast<float>(x.v)}; }
// RoundToFloat for values that are 0 or lie well inside a float's normal range, as a
// plain sample's filter output does; every lane type has one, beside its RoundToFloat, so
// that each is compiled for its own instruction set. The AVX-512 lanes round the bit
// pattern; in narrower registers the two conversions measured as fast.
inline OneLane RoundNormal(OneLane x) { return RoundToFloat(x); }
// Lanes where a > b, or where either is NaN: a NaN leaves the lane to the voice's own
// arithmetic, which alone knows which NaN its operations pass on.
inline LaneBits AboveBits(OneLane a, OneLane b) { return !(a.v <= b.v); }
// Rounds both phases to float; true when either of them lies outside [0, 4096) (NaN
// included), where one wrap would not bring it into the cycle.
inline bool RoundPhases(OneLane& phase1, OneLane& phase2) {
    const float p1 = static_cast<float>(phase1.v);
    const float p2 = static_cast<float>(phase2.v);
    phase1.v = p1;
    phase2.v = p2;
    return !(p1 >= 0.0f && p1 < kTwoCycles && p2 >= 0.0f && p2 < kTwoCycles);
}
// SynthVoice::WrapPhases for phases in [0, 4096): a phase at or past the cycle's end
// comes back by 2048, which is exact for these floats, and with sync a wrap of phase 1
// hands phase 2 the result.
inline void WrapOnce(OneLane& phase1, OneLane& phase2, bool sync) {
    if (phase1.v >= kCycle) {
        phase1.v -= kCycle;
        if (sync) phase2.v = phase1.v;
    }
    if (phase2.v >= kCycle) phase2.v -= kCycle;
}
// The lanes where |y| lies outside (low, high] (NaN included).
inline LaneBits OutsideBand(OneLane y, OneLane low, OneLane high) {
    const double size = std::fabs(y.v);
    return !(size > low.v && size <= high.v);
}
// The entries of both oscillators' tables at the phases' indices, as doubles.
inline void ReadTables(const int16_t* table1, const int16_t* table2, OneLane phase1, OneLane phase2,
                       OneLane& w1, OneLane& w2) {
    w1.v = table1[TableIndexOf(phase1.v)];
    w2.v = table2[TableIndexOf(phase2.v)];
}

// The float phases of one lane, oscillator 1 and 2.
struct OneLanePhases {
    float osc1, osc2;

    static OneLanePhases From(OneLane phase1, OneLane phase2) {
        return {static_cast<float>(phase1.v), static_cast<float>(phase2.v)};
    }
    void Split(OneLane& phase1, OneLane& phase2) const {
        phase1.v = osc1;
        phase2.v = osc2;
    }
};
inline OneLanePhases operator+(OneLanePhases a, OneLanePhases b) {
    return {a.osc1 + b.osc1, a.osc2 + b.osc2};
}
inline void ReadTables(const int16_t* table1, const int16_t* table2, OneLanePhases p, OneLane& w1,
                       OneLane& w2) {
    ReadTables(table1, table2, OneLane{p.osc1}, OneLane{p.osc2}, w1, w2);
}
// Both oscillators' waves as rules (WaveRule) instead of tables, where the shared rules
// are: a group of one lane takes them at every call.
struct OneLaneRules {
    const WaveRule* osc1;
    const WaveRule* osc2;

    static OneLaneRules Of(const WaveRule& osc1, const WaveRule& osc2) { return {&osc1, &osc2}; }
};
// Both oscillators' entries at the phases' indices, computed from their rules.
inline void RuledEntries(OneLanePhases p, const OneLaneRules& rules, OneLane& w1, OneLane& w2) {
    w1.v = rules.osc1->EntryAt(static_cast<int32_t>(TableIndexOf(p.osc1)));
    w2.v = rules.osc2->EntryAt(static_cast<int32_t>(TableIndexOf(p.osc2)));
}
// True when a phase lies outside [0, 4096) (NaN included).
inline bool OutsideTwoCycles(OneLanePhases p) {
    return !(p.osc1 >= 0.0f && p.osc1 < kTwoCycles && p.osc2 >= 0.0f && p.osc2 < kTwoCycles);
}
// One wrap without sync, for phases in [0, 4096).
inline OneLanePhases WrapOnce(OneLanePhases p) {
    if (p.osc1 >= kCycle) p.osc1 -= kCycle;
    if (p.osc2 >= kCycle) p.osc2 -= kCycle;
    return p;
}

// What a voice plays, per lane: with the complement flag, osc - f; otherwise f.
// The lane types' choices are made from the bits of the lanes that play the complement,
// once for all lanes.
class OneLaneChoice {
public:
    explicit OneLaneChoice(LaneBits complements = 0) : complement_((complements & 1) != 0) {}
    OneLane Apply(OneLane osc, OneLane f) const { return complement_ ? osc - f : f; }

private:
    bool complement_ = false;
};

// Envelope levels are stored as floats and stay floats in the lanes. A level's step is
// one difference of two floats, which the float subtraction gives exactly as the double
// one rounded to float (see above), without the conversions on either side. Whether
// the step ends the stage depends on the difference before its rounding, which the
// float leaves open only where it meets the stage's bound: a plain sample takes that as
// a possible end (NotBelowBits), and the careful one decides in double. The level
// types have internal linkage: each instruction set's build of the lanes makes its own
// copy.
namespace {
struct OneLaneLevels {
    static constexpr int kCount = 1;

    float v;

    static OneLaneLevels FromFloats(const float* values) { return {values[0]}; }
    static void StoreFloats(OneLaneLevels x, float* to) { *to = x.v; }
    static float Get(OneLaneLevels x, int) { return x.v; }
    static void Set(OneLaneLevels& x, int, float value) { x.v = value; }
    OneLane Doubles() const { return {v}; }
};
inline OneLaneLevels operator-(OneLaneLevels a, OneLaneLevels b) { return {a.v - b.v}; }
inline OneLaneLevels operator*(OneLaneLevels a, OneLaneLevels b) { return {a.v * b.v}; }
// Lanes where a is not below b, or where either is NaN.
inline LaneBits NotBelowBits(OneLaneLevels a, OneLaneLevels b) { return !(a.v < b.v); }
}  // namespace

// The types that go with a lane type: its levels, float phases, wave rules and choice.
template <class L>
struct LaneTypes;
template <>
struct LaneTypes<OneLane> {
    using Choice = OneLaneChoice;
    using Levels = OneLaneLevels;
    using Phases = OneLanePhases;
    using Rules = OneLaneRules;
    static Rules RulesOf(const WaveRule& osc1, const WaveRule& osc2) {
        return OneLaneRules::Of(osc1, osc2);
    }
};

}  // namespace velvane
