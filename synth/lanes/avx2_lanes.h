// Four voices in one AVX2 register, lane j in the j-th double: the operations of the
// SSE2 lanes in sse2_lanes.h, four at a time. Include only in a translation unit
// compiled for AVX2 (after its target pragma); like lane_pair.h, everything here has
// internal linkage.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "synth/lanes/sse2_lanes.h"

namespace velvane {
namespace {

struct Avx2Lanes {
    static constexpr int kCount = 4;

    __m256d v;

    static Avx2Lanes Splat(double x) { return {_mm256_set1_pd(x)}; }
    // As in the SSE2 lanes: a lane read by subscript, a lane written in the register.
    static double Get(const Avx2Lanes& x, int lane) { return x.v[lane]; }
    static void Set(Avx2Lanes& x, int lane, double value) {
        const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
        const __m256d pick =
            _mm256_castsi256_pd(_mm256_cmpeq_epi64(lanes, _mm256_set1_epi64x(lane)));
        x.v = _mm256_blendv_pd(x.v, _mm256_set1_pd(value), pick);
    }
    static Avx2Lanes FromFloats(const float* values) {
        return {_mm256_cvtps_pd(_mm_loadu_ps(values))};
    }
    static Avx2Lanes FromDoubles(const double* values) { return {_mm256_loadu_pd(values)}; }
    static void StoreFloats(Avx2Lanes x, float* to) { _mm_storeu_ps(to, _mm256_cvtpd_ps(x.v)); }
    static void Store(Avx2Lanes x, double* to, int32_t stride) {
        alignas(32) double values[4];
        _mm256_store_pd(values, x.v);
        for (int j = 0; j < kCount; ++j) to[j * stride] = values[j];
    }
};

inline Avx2Lanes operator+(Avx2Lanes a, Avx2Lanes b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Avx2Lanes operator-(Avx2Lanes a, Avx2Lanes b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Avx2Lanes operator*(Avx2Lanes a, Avx2Lanes b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline Avx2Lanes RoundToFloat(Avx2Lanes x) { return {_mm256_cvtps_pd(_mm256_cvtpd_ps(x.v))}; }
inline Avx2Lanes RoundNormal(Avx2Lanes x) { return RoundToFloat(x); }
inline LaneBits AboveBits(Avx2Lanes a, Avx2Lanes b) {
    return _mm256_movemask_pd(_mm256_cmp_pd(a.v, b.v, _CMP_NLE_UQ));  // !(a <= b)
}
// True when any of eight floats lies outside [0, 4096) (NaN included): the comparison
// without sign of their patterns, made from the one with sign by flipping the sign bits.
inline bool OutsideTwoCycles(__m256 values) {
    const __m256i flip = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m256i limit = _mm256_set1_epi32(static_cast<int32_t>(kTwoCyclesPattern ^ 0x80000000u));
    const __m256i inside =
        _mm256_cmpgt_epi32(limit, _mm256_xor_si256(_mm256_castps_si256(values), flip));
    return _mm256_movemask_ps(_mm256_castsi256_ps(inside)) != 0xFF;
}
inline bool RoundPhases(Avx2Lanes& phase1, Avx2Lanes& phase2) {
    const __m128 p1 = _mm256_cvtpd_ps(phase1.v);
    const __m128 p2 = _mm256_cvtpd_ps(phase2.v);
    phase1.v = _mm256_cvtps_pd(p1);
    phase2.v = _mm256_cvtps_pd(p2);
    return OutsideTwoCycles(_mm256_set_m128(p2, p1));
}
inline void WrapOnce(Avx2Lanes& phase1, Avx2Lanes& phase2, bool sync) {
    const __m256d cycle = _mm256_set1_pd(kCycle);
    const __m256d wrap1 = _mm256_cmp_pd(phase1.v, cycle, _CMP_GE_OQ);
    phase1.v = _mm256_sub_pd(phase1.v, _mm256_and_pd(wrap1, cycle));  // x - (+0) is x
    if (sync) phase2.v = _mm256_blendv_pd(phase2.v, phase1.v, wrap1);
    const __m256d wrap2 = _mm256_cmp_pd(phase2.v, cycle, _CMP_GE_OQ);
    phase2.v = _mm256_sub_pd(phase2.v, _mm256_and_pd(wrap2, cycle));
}
inline LaneBits OutsideBand(Avx2Lanes y, Avx2Lanes low, Avx2Lanes high) {
    const __m256d size = _mm256_andnot_pd(_mm256_set1_pd(-0.0), y.v);
    // size <= low, or !(size <= high), which also holds for NaN.
    const __m256d outside = _mm256_or_pd(_mm256_cmp_pd(size, low.v, _CMP_LE_OQ),
                                         _mm256_cmp_pd(size, high.v, _CMP_NLE_UQ));
    return _mm256_movemask_pd(outside);
}
// The entries at four indices of a table, as doubles. A gather reads 32 bits from each
// entry on: the entry in the low half, which the shifts extend with its sign. The entry
// after the last index read is still inside the table (indices stay below 2048 of 2100).
inline __m256d Entries(const int16_t* table, __m128i indices) {
    const __m128i words = _mm_i32gather_epi32(reinterpret_cast<const int*>(table), indices, 2);
    return _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(words, 16), 16));
}
// The low 32 bits of each double's pattern: where the rounding bias leaves the index.
inline __m128i LowWords(__m256d x) {
    const __m256i words = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(x),
                                                      _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    return _mm256_castsi256_si128(words);
}
inline void ReadTables(const int16_t* table1, const int16_t* table2, Avx2Lanes phase1,
                       Avx2Lanes phase2, Avx2Lanes& w1, Avx2Lanes& w2) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d bias = _mm256_set1_pd(kRoundingBias);
    w1.v = Entries(table1, LowWords(_mm256_add_pd(_mm256_sub_pd(phase1.v, half), bias)));
    w2.v = Entries(table2, LowWords(_mm256_add_pd(_mm256_sub_pd(phase2.v, half), bias)));
}

// The float phases of four lanes: oscillator 1's in the low half, oscillator 2's in the
// high half.
struct Avx2LanePhases {
    __m256 v;

    static Avx2LanePhases From(Avx2Lanes phase1, Avx2Lanes phase2) {
        return {_mm256_set_m128(_mm256_cvtpd_ps(phase2.v), _mm256_cvtpd_ps(phase1.v))};
    }
    void Split(Avx2Lanes& phase1, Avx2Lanes& phase2) const {
        phase1.v = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
        phase2.v = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
    }
};
inline Avx2LanePhases operator+(Avx2LanePhases a, Avx2LanePhases b) {
    return {_mm256_add_ps(a.v, b.v)};
}
// The indices straight from the float phases, as the SSE2 lanes take them.
inline __m256i TableIndices(Avx2LanePhases p) {
    return _mm256_cvtps_epi32(_mm256_sub_ps(p.v, _mm256_set1_ps(0.5f)));
}
inline void ReadTables(const int16_t* table1, const int16_t* table2, Avx2LanePhases p,
                       Avx2Lanes& w1, Avx2Lanes& w2) {
    const __m256i index = TableIndices(p);
    w1.v = Entries(table1, _mm256_castsi256_si128(index));
    w2.v = Entries(table2, _mm256_extracti128_si256(index, 1));
}
// Both oscillators' entries at the phases' indices, computed from their rules (runs of 4).
inline void RuledEntries(Avx2LanePhases p, const WaveRules16& rules, Avx2Lanes& w1, Avx2Lanes& w2) {
    const __m256i index = TableIndices(p);
    const __m128i entries = rules.EntriesAt(
        _mm_packs_epi32(_mm256_castsi256_si128(index), _mm256_extracti128_si256(index, 1)));
    const __m256i wide = _mm256_cvtepi16_epi32(entries);
    w1.v = _mm256_cvtepi32_pd(_mm256_castsi256_si128(wide));
    w2.v = _mm256_cvtepi32_pd(_mm256_extracti128_si256(wide, 1));
}
inline bool OutsideTwoCycles(Avx2LanePhases p) { return OutsideTwoCycles(p.v); }
inline Avx2LanePhases WrapOnce(Avx2LanePhases p) {
    const __m256 cycle = _mm256_set1_ps(static_cast<float>(kCycle));
    const __m256 wraps = _mm256_cmp_ps(p.v, cycle, _CMP_GE_OQ);
    return {_mm256_blendv_ps(p.v, _mm256_sub_ps(p.v, cycle), wraps)};
}

// The choice without a branch, as TwoLaneChoice makes it.
// The constructor is written out: an implicit one would be built for no target.
class Avx2LaneChoice {
public:
    explicit Avx2LaneChoice(LaneBits complements = 0)
        : complement_(Lanes(complements)),
          plainSign_(_mm256_andnot_pd(complement_, _mm256_set1_pd(-0.0))) {}
    Avx2Lanes Apply(Avx2Lanes osc, Avx2Lanes f) const {
        return {_mm256_sub_pd(_mm256_and_pd(osc.v, complement_), _mm256_xor_pd(f.v, plainSign_))};
    }

private:
    // All ones in lane j where bit j is set.
    static __m256d Lanes(LaneBits bits) {
        const __m256i bit = _mm256_setr_epi64x(1, 2, 4, 8);
        return _mm256_castsi256_pd(
            _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(bits), bit), bit));
    }

    __m256d complement_;
    __m256d plainSign_;
};

template <>
inline Avx2Lanes PackedLevels<Avx2Lanes>::Doubles() const {
    return {_mm256_cvtps_pd(v)};
}

}  // namespace

template <>
struct LaneTypes<Avx2Lanes> {
    using Choice = Avx2LaneChoice;
    using Levels = PackedLevels<Avx2Lanes>;
    using Phases = Avx2LanePhases;
    using Rules = WaveRules16;
    static Rules RulesOf(const WaveRule& osc1, const WaveRule& osc2) {
        return WaveRules16::Of<4>(osc1, osc2);
    }
};

}  // namespace velvane
