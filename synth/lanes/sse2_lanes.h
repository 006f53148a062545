// Values of two voices side by side in the two halves of an SSE2 register (one_lane.h
// holds the scalar lane, lane_pair.h doubles any group; avx2_lanes.h and avx512_lanes.h
// hold the wider registers).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "synth/lanes/one_lane.h"
#include "synth/tuning.h"
#include "synth/wave_tables.h"

namespace velvane {

// Two voices: lane 0 in the low half of the register, lane 1 in the high half.
struct TwoLanes {
    static constexpr int kCount = 2;

    __m128d v;

    static TwoLanes Splat(double x) { return {_mm_set1_pd(x)}; }
    // A lane read by the compiler's vector subscript: where the value lives in memory, as
    // a group's fields do while it hands its voices back, that is one narrow load.
    static double Get(const TwoLanes& x, int lane) { return x.v[lane]; }
    // A lane written in the register: the next full read of the value, as the sample loop
    // makes after a voice's update, then finds the whole register stored.
    static void Set(TwoLanes& x, int lane, double value) {
        const __m128d d = _mm_set_sd(value);
        x.v = lane == 0 ? _mm_move_sd(x.v, d) : _mm_unpacklo_pd(x.v, d);
    }
    static TwoLanes FromFloats(const float* values) {
        return {_mm_cvtps_pd(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values))))};
    }
    static TwoLanes FromDoubles(const double* values) { return {_mm_loadu_pd(values)}; }
    static void StoreFloats(TwoLanes x, float* to) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_castps_si128(_mm_cvtpd_ps(x.v)));
    }
    static void Store(TwoLanes x, double* to, int32_t stride) {
        _mm_storel_pd(to, x.v);
        _mm_storeh_pd(to + stride, x.v);
    }
};

inline TwoLanes operator+(TwoLanes a, TwoLanes b) { return {_mm_add_pd(a.v, b.v)}; }
inline TwoLanes operator-(TwoLanes a, TwoLanes b) { return {_mm_sub_pd(a.v, b.v)}; }
inline TwoLanes operator*(TwoLanes a, TwoLanes b) { return {_mm_mul_pd(a.v, b.v)}; }
inline TwoLanes RoundToFloat(TwoLanes x) { return {_mm_cvtps_pd(_mm_cvtpd_ps(x.v))}; }
inline TwoLanes RoundNormal(TwoLanes x) { return RoundToFloat(x); }
inline LaneBits AboveBits(TwoLanes a, TwoLanes b) {
    return _mm_movemask_pd(_mm_cmpnle_pd(a.v, b.v));  // !(a <= b)
}
// All ones in each of four floats that lies in [0, 4096).
inline __m128 InsideTwoCycles(__m128 values) {
    // SSE2 compares 32-bit integers with sign: flipping the sign bit on both sides turns
    // that into the comparison without sign that the patterns need.
    const __m128i flip = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m128i limit = _mm_set1_epi32(static_cast<int32_t>(kTwoCyclesPattern ^ 0x80000000u));
    return _mm_castsi128_ps(_mm_cmplt_epi32(_mm_xor_si128(_mm_castps_si128(values), flip), limit));
}
// True when any of four floats lies outside [0, 4096) (NaN included).
inline bool OutsideTwoCycles(__m128 values) {
    return _mm_movemask_ps(InsideTwoCycles(values)) != 0xF;
}
inline bool RoundPhases(TwoLanes& phase1, TwoLanes& phase2) {
    const __m128 p1 = _mm_cvtpd_ps(phase1.v);
    const __m128 p2 = _mm_cvtpd_ps(phase2.v);
    phase1.v = _mm_cvtps_pd(p1);
    phase2.v = _mm_cvtps_pd(p2);
    return OutsideTwoCycles(_mm_movelh_ps(p1, p2));
}
inline void WrapOnce(TwoLanes& phase1, TwoLanes& phase2, bool sync) {
    const __m128d cycle = _mm_set1_pd(kCycle);
    const __m128d wrap1 = _mm_cmpge_pd(phase1.v, cycle);
    phase1.v = _mm_sub_pd(phase1.v, _mm_and_pd(wrap1, cycle));  // x - (+0) is x
    if (sync) phase2.v = _mm_or_pd(_mm_and_pd(wrap1, phase1.v), _mm_andnot_pd(wrap1, phase2.v));
    const __m128d wrap2 = _mm_cmpge_pd(phase2.v, cycle);
    phase2.v = _mm_sub_pd(phase2.v, _mm_and_pd(wrap2, cycle));
}
inline LaneBits OutsideBand(TwoLanes y, TwoLanes low, TwoLanes high) {
    const __m128d size = _mm_andnot_pd(_mm_set1_pd(-0.0), y.v);
    // size <= low, or !(size <= high), which also holds for NaN.
    const __m128d outside = _mm_or_pd(_mm_cmple_pd(size, low.v), _mm_cmpnle_pd(size, high.v));
    return _mm_movemask_pd(outside);
}
// Four table entries, at indices 1a 1b 2a 2b, as doubles in w1 and w2.
inline void ReadEntries(const int16_t* table1, const int16_t* table2, uint32_t i1a, uint32_t i1b,
                        uint32_t i2a, uint32_t i2b, TwoLanes& w1, TwoLanes& w2) {
    // Each entry goes into the high half of a 32-bit slot, and the arithmetic shift
    // brings it down with its sign.
    __m128i entries = _mm_setzero_si128();
    entries = _mm_insert_epi16(entries, table1[i1a], 1);
    entries = _mm_insert_epi16(entries, table1[i1b], 3);
    entries = _mm_insert_epi16(entries, table2[i2a], 5);
    entries = _mm_insert_epi16(entries, table2[i2b], 7);
    entries = _mm_srai_epi32(entries, 16);  // 1a 1b 2a 2b
    w1.v = _mm_cvtepi32_pd(entries);
    w2.v = _mm_cvtepi32_pd(_mm_shuffle_epi32(entries, 0xEE));
}
inline uint32_t LowWord(__m128i x) { return static_cast<uint32_t>(_mm_cvtsi128_si32(x)); }
inline void ReadTables(const int16_t* table1, const int16_t* table2, TwoLanes phase1,
                       TwoLanes phase2, TwoLanes& w1, TwoLanes& w2) {
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d bias = _mm_set1_pd(kRoundingBias);
    // Each index sits in the low 32 bits of its lane's double.
    const __m128i index1 = _mm_castpd_si128(_mm_add_pd(_mm_sub_pd(phase1.v, half), bias));
    const __m128i index2 = _mm_castpd_si128(_mm_add_pd(_mm_sub_pd(phase2.v, half), bias));
    ReadEntries(table1, table2, LowWord(index1), LowWord(_mm_shuffle_epi32(index1, 2)),
                LowWord(index2), LowWord(_mm_shuffle_epi32(index2, 2)), w1, w2);
}

// The float phases of two lanes: 1a 1b 2a 2b.
struct TwoLanePhases {
    __m128 v;

    static TwoLanePhases From(TwoLanes phase1, TwoLanes phase2) {
        return {_mm_movelh_ps(_mm_cvtpd_ps(phase1.v), _mm_cvtpd_ps(phase2.v))};
    }
    void Split(TwoLanes& phase1, TwoLanes& phase2) const {
        phase1.v = _mm_cvtps_pd(v);
        phase2.v = _mm_cvtps_pd(_mm_movehl_ps(v, v));
    }
};
inline TwoLanePhases operator+(TwoLanePhases a, TwoLanePhases b) { return {_mm_add_ps(a.v, b.v)}; }
// The indices straight from the float phases in [0, 2048): phase - 0.5 is exact in float
// from 0.25 on, and below it rounds to a value in [-0.5, -0.25]; rounded half to even,
// as the conversion does in the default rounding mode (which the double computation's
// addition relies on too), either gives the index the double computation gives.
inline __m128i TableIndices(TwoLanePhases p) {
    return _mm_cvtps_epi32(_mm_sub_ps(p.v, _mm_set1_ps(0.5f)));
}
inline void ReadTables(const int16_t* table1, const int16_t* table2, TwoLanePhases p, TwoLanes& w1,
                       TwoLanes& w2) {
    const __m128i index = TableIndices(p);
    ReadEntries(table1, table2, LowWord(index), LowWord(_mm_shuffle_epi32(index, 1)),
                LowWord(_mm_shuffle_epi32(index, 2)), LowWord(_mm_shuffle_epi32(index, 3)), w1, w2);
}
// Two waves' rules in eight 16-bit lanes, runs of a given length taking oscillator 1's
// and oscillator 2's rule in turn. Every entry fits 16 bits, so its product and sum
// taken modulo 2^16 are the entry itself: one instruction computes eight entries.
struct WaveRules16 {
    __m128i split, slopeBelow, offsetBelow, slopeFrom, offsetFrom;

    // Runs of 2 or 4 lanes. A group builds its rules in every call, so they come from the
    // two rules' fields loaded four at a time: each field's low 16 bits (the rest is lost,
    // as the arithmetic modulo 2^16 allows) twice in a 32-bit slot, oscillator 1's field
    // and then oscillator 2's, spread to the runs.
    template <int kRun>
    static WaveRules16 Of(const WaveRule& osc1, const WaveRule& osc2) {
        static_assert(kRun == 2 || kRun == 4);
        static_assert(offsetof(WaveRule, offsetFrom) == 4 * sizeof(int32_t));
        const __m128i first1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&osc1));
        const __m128i first2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&osc2));
        const auto twice = [](__m128i x) {
            return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xA0), 0xA0);
        };
        // Slots 1, 2, 1, 2 of a pair's fields for runs of 2; 1, 1, 2, 2 for runs of 4.
        constexpr int kFirst = kRun == 2 ? 0x44 : 0x50;
        constexpr int kSecond = kRun == 2 ? 0xEE : 0xFA;
        // split and slopeBelow; offsetBelow and slopeFrom; offsetFrom.
        const __m128i pairs01 = twice(_mm_unpacklo_epi32(first1, first2));
        const __m128i pairs23 = twice(_mm_unpackhi_epi32(first1, first2));
        const __m128i pair4 = twice(_mm_unpacklo_epi32(_mm_cvtsi32_si128(osc1.offsetFrom),
                                                       _mm_cvtsi32_si128(osc2.offsetFrom)));
        return {_mm_shuffle_epi32(pairs01, kFirst), _mm_shuffle_epi32(pairs01, kSecond),
                _mm_shuffle_epi32(pairs23, kFirst), _mm_shuffle_epi32(pairs23, kSecond),
                _mm_shuffle_epi32(pair4, kFirst)};
    }
    // The entries at eight indices, each below 2^15.
    __m128i EntriesAt(__m128i index) const {
        const __m128i below = _mm_add_epi16(_mm_mullo_epi16(index, slopeBelow), offsetBelow);
        const __m128i from = _mm_add_epi16(_mm_mullo_epi16(index, slopeFrom), offsetFrom);
        const __m128i isBelow = _mm_cmplt_epi16(index, split);
        return _mm_or_si128(_mm_and_si128(isBelow, below), _mm_andnot_si128(isBelow, from));
    }
};
// Each entry of 16 bits in the high half of a 32-bit slot, brought down with its sign.
inline __m128i WidenLow(__m128i entries) {
    return _mm_srai_epi32(_mm_unpacklo_epi16(entries, entries), 16);
}
inline __m128i WidenHigh(__m128i entries) {
    return _mm_srai_epi32(_mm_unpackhi_epi16(entries, entries), 16);
}
// Both oscillators' entries at the phases' indices, computed from their rules (runs of 2).
inline void RuledEntries(TwoLanePhases p, const WaveRules16& rules, TwoLanes& w1, TwoLanes& w2) {
    const __m128i index = TableIndices(p);
    const __m128i entries =
        WidenLow(rules.EntriesAt(_mm_packs_epi32(index, index)));  // 1a 1b 2a 2b
    w1.v = _mm_cvtepi32_pd(entries);
    w2.v = _mm_cvtepi32_pd(_mm_shuffle_epi32(entries, 0xEE));
}
inline bool OutsideTwoCycles(TwoLanePhases p) { return OutsideTwoCycles(p.v); }
// A phase that does not wrap loses +0, which leaves it as it is.
inline TwoLanePhases WrapOnce(TwoLanePhases p) {
    const __m128 cycle = _mm_set1_ps(kCycle);
    return {_mm_sub_ps(p.v, _mm_and_ps(_mm_cmpge_ps(p.v, cycle), cycle))};
}

// The choice without a branch: (osc & complement) - (f ^ plainSign), with all ones in
// the complement lanes of complement and the sign bit in the other lanes of plainSign.
// A complement lane computes osc - f; another lane computes +0 - (-f), which is f for
// every f but -0, and the filter never returns -0 (Limit turns small values into +0).
// Both masks come from a table: a group makes its choice afresh in every call.
class TwoLaneChoice {
public:
    explicit TwoLaneChoice(LaneBits complements = 0)
        : complement_(Mask(complements, 0)), plainSign_(Mask(complements, 2)) {}
    TwoLanes Apply(TwoLanes osc, TwoLanes f) const {
        return {_mm_sub_pd(_mm_and_pd(osc.v, complement_), _mm_xor_pd(f.v, plainSign_))};
    }

private:
    static constexpr uint64_t kAll = ~uint64_t{0};
    static constexpr uint64_t kSign = uint64_t{1} << 63;
    // For each pair of complement bits: complement_'s two lanes, then plainSign_'s.
    alignas(16) static constexpr uint64_t kMasks[4][4] = {
        {0, 0, kSign, kSign}, {kAll, 0, 0, kSign}, {0, kAll, kSign, 0}, {kAll, kAll, 0, 0}};
    static __m128d Mask(LaneBits complements, int which) {
        return _mm_load_pd(reinterpret_cast<const double*>(&kMasks[complements & 3][which]));
    }

    __m128d complement_;
    __m128d plainSign_;
};

// Envelope levels stay floats in the lanes (one_lane.h), with internal linkage too.
namespace {
// The levels of up to four lanes of type L in one SSE register, lane j in float j (any
// float past the last lane holds 0). Only the widening to L's doubles differs between
// the lane types; each defines its own.
template <class L>
struct PackedLevels {
    static constexpr int kCount = L::kCount;
    static_assert(kCount == 2 || kCount == 4);

    __m128 v;

    static PackedLevels FromFloats(const float* values) {
        if constexpr (kCount == 2) {
            return {_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)))};
        } else {
            return {_mm_loadu_ps(values)};
        }
    }
    static void StoreFloats(const PackedLevels& x, float* to) {
        if constexpr (kCount == 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_castps_si128(x.v));
        } else {
            _mm_storeu_ps(to, x.v);
        }
    }
    // Read and written by subscript: only the rare samples that end a stage or park a
    // lane write one.
    static float Get(const PackedLevels& x, int lane) { return x.v[lane]; }
    static void Set(PackedLevels& x, int lane, float value) { x.v[lane] = value; }
    L Doubles() const;
};
template <class L>
PackedLevels<L> operator-(PackedLevels<L> a, PackedLevels<L> b) {
    return {_mm_sub_ps(a.v, b.v)};
}
template <class L>
PackedLevels<L> operator*(PackedLevels<L> a, PackedLevels<L> b) {
    return {_mm_mul_ps(a.v, b.v)};
}
template <class L>
LaneBits NotBelowBits(PackedLevels<L> a, PackedLevels<L> b) {
    return _mm_movemask_ps(_mm_cmpnlt_ps(a.v, b.v)) & ((1 << L::kCount) - 1);  // !(a < b)
}
template <>
inline TwoLanes PackedLevels<TwoLanes>::Doubles() const {
    return {_mm_cvtps_pd(v)};
}
}  // namespace

template <>
struct LaneTypes<TwoLanes> {
    using Choice = TwoLaneChoice;
    using Levels = PackedLevels<TwoLanes>;
    using Phases = TwoLanePhases;
    using Rules = WaveRules16;
    static Rules RulesOf(const WaveRule& osc1, const WaveRule& osc2) {
        return WaveRules16::Of<2>(osc1, osc2);
    }
};

}  // namespace velvane
