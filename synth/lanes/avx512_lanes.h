// Eight voices in one AVX-512 register, lane j in the j-th double: the operations of the
// SSE2 lanes in sse2_lanes.h, eight at a time, with the comparisons' masks in mask
// registers. Only AVX-512 Foundation instructions (and AVX2). Include only in a
// translation unit compiled for AVX-512 (after its target pragma); like lane_pair.h,
// everything here has internal linkage.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "synth/lanes/sse2_lanes.h"

namespace velvane {
namespace {

struct Avx512Lanes {
    static constexpr int kCount = 8;

    __m512d v;

    static Avx512Lanes Splat(double x) { return {_mm512_set1_pd(x)}; }
    // As in the SSE2 lanes: a lane read by subscript, a lane written in the register.
    static double Get(const Avx512Lanes& x, int lane) { return x.v[lane]; }
    static void Set(Avx512Lanes& x, int lane, double value) {
        x.v = _mm512_mask_mov_pd(x.v, static_cast<__mmask8>(1u << lane), _mm512_set1_pd(value));
    }
    static Avx512Lanes FromFloats(const float* values) {
        return {_mm512_cvtps_pd(_mm256_loadu_ps(values))};
    }
    static Avx512Lanes FromDoubles(const double* values) { return {_mm512_loadu_pd(values)}; }
    static void StoreFloats(Avx512Lanes x, float* to) {
        _mm256_storeu_ps(to, _mm512_cvtpd_ps(x.v));
    }
    static void StoreDoubles(Avx512Lanes x, double* to) { _mm512_storeu_pd(to, x.v); }
    static void Store(Avx512Lanes x, double* to, int32_t stride) {
        alignas(64) double values[8];
        _mm512_store_pd(values, x.v);
        for (int j = 0; j < kCount; ++j) to[j * stride] = values[j];
    }
};

inline Avx512Lanes operator+(Avx512Lanes a, Avx512Lanes b) { return {_mm512_add_pd(a.v, b.v)}; }
inline Avx512Lanes operator-(Avx512Lanes a, Avx512Lanes b) { return {_mm512_sub_pd(a.v, b.v)}; }
inline Avx512Lanes operator*(Avx512Lanes a, Avx512Lanes b) { return {_mm512_mul_pd(a.v, b.v)}; }
inline Avx512Lanes RoundToFloat(Avx512Lanes x) { return {_mm512_cvtps_pd(_mm512_cvtpd_ps(x.v))}; }
// RoundToFloat for values that are 0 or lie well inside a float's normal range (no
// subnormal float, no overflow), done on the bit pattern: the low 29 bits of the
// significand go, rounding half to even, and a carry out of the significand runs into
// the exponent as the rounding to float takes it. Adding half an ulp less one, plus the
// last kept bit, rounds a tie up only from an odd significand. At this width the two
// conversions cost more than these five integer operations, and take over twice as long.
inline Avx512Lanes RoundNormal(Avx512Lanes x) {
    constexpr int kDropped = 52 - 23;
    const __m512i bits = _mm512_castpd_si512(x.v);
    const __m512i odd = _mm512_and_si512(_mm512_srli_epi64(bits, kDropped), _mm512_set1_epi64(1));
    const __m512i halfBelow = _mm512_set1_epi64((int64_t{1} << (kDropped - 1)) - 1);
    const __m512i up = _mm512_add_epi64(_mm512_add_epi64(bits, halfBelow), odd);
    const __m512i dropped = _mm512_set1_epi64((int64_t{1} << kDropped) - 1);
    return {_mm512_castsi512_pd(_mm512_andnot_si512(dropped, up))};
}
inline LaneBits AboveBits(Avx512Lanes a, Avx512Lanes b) {
    return _mm512_cmp_pd_mask(a.v, b.v, _CMP_NLE_UQ);  // !(a <= b)
}
// True when any of sixteen floats lies outside [0, 4096) (NaN included): their patterns
// compared without sign.
inline bool OutsideTwoCycles(__m512 values) {
    const __mmask16 inside = _mm512_cmp_epu32_mask(
        _mm512_castps_si512(values), _mm512_set1_epi32(static_cast<int32_t>(kTwoCyclesPattern)),
        _MM_CMPINT_LT);
    return inside != 0xFFFF;
}
// Two groups of eight floats as one register, a in the low half.
inline __m512 Join(__m256 a, __m256 b) {
    return _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(a)), _mm256_castps_pd(b), 1));
}
inline __m256 HighHalf(__m512 x) {
    return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1));
}
inline bool RoundPhases(Avx512Lanes& phase1, Avx512Lanes& phase2) {
    const __m256 p1 = _mm512_cvtpd_ps(phase1.v);
    const __m256 p2 = _mm512_cvtpd_ps(phase2.v);
    phase1.v = _mm512_cvtps_pd(p1);
    phase2.v = _mm512_cvtps_pd(p2);
    return OutsideTwoCycles(Join(p1, p2));
}
// The lanes that do not wrap keep their phase, as x - (+0) leaves it in the SSE2 lanes.
inline void WrapOnce(Avx512Lanes& phase1, Avx512Lanes& phase2, bool sync) {
    const __m512d cycle = _mm512_set1_pd(kCycle);
    const __mmask8 wrap1 = _mm512_cmp_pd_mask(phase1.v, cycle, _CMP_GE_OQ);
    phase1.v = _mm512_mask_sub_pd(phase1.v, wrap1, phase1.v, cycle);
    if (sync) phase2.v = _mm512_mask_mov_pd(phase2.v, wrap1, phase1.v);
    const __mmask8 wrap2 = _mm512_cmp_pd_mask(phase2.v, cycle, _CMP_GE_OQ);
    phase2.v = _mm512_mask_sub_pd(phase2.v, wrap2, phase2.v, cycle);
}
inline LaneBits OutsideBand(Avx512Lanes y, Avx512Lanes low, Avx512Lanes high) {
    const __m512d size = _mm512_abs_pd(y.v);
    // size <= low, or !(size <= high), which also holds for NaN.
    return _mm512_cmp_pd_mask(size, low.v, _CMP_LE_OQ) |
           _mm512_cmp_pd_mask(size, high.v, _CMP_NLE_UQ);
}
// The entries at eight indices of a table, as doubles; as in the AVX2 lanes, a gather
// reads 32 bits from each entry on and the shifts extend the entry with its sign.
inline __m512d Entries(const int16_t* table, __m256i indices) {
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), indices, 2);
    return _mm512_cvtepi32_pd(_mm256_srai_epi32(_mm256_slli_epi32(words, 16), 16));
}
inline void ReadTables(const int16_t* table1, const int16_t* table2, Avx512Lanes phase1,
                       Avx512Lanes phase2, Avx512Lanes& w1, Avx512Lanes& w2) {
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d bias = _mm512_set1_pd(kRoundingBias);
    // Each index sits in the low 32 bits of its lane's double.
    const auto index = [&](__m512d phase) {
        return _mm512_cvtepi64_epi32(
            _mm512_castpd_si512(_mm512_add_pd(_mm512_sub_pd(phase, half), bias)));
    };
    w1.v = Entries(table1, index(phase1.v));
    w2.v = Entries(table2, index(phase2.v));
}

// Eight rows of eight doubles, row k at rows[8 * k], read as columns: lane k of
// columns[j] is row k's double j. Three rounds of eight shuffles, each pairing what the
// round before paired.
inline void ReadColumns(const double* rows, Avx512Lanes (&columns)[8]) {
    __m512d pairs[8];  // [2m], [2m + 1]: rows 2m and 2m + 1's even and odd doubles side by side
    for (int m = 0; m < 4; ++m) {
        const __m512d upper = _mm512_loadu_pd(rows + 16 * m);
        const __m512d lower = _mm512_loadu_pd(rows + 16 * m + 8);
        pairs[2 * m] = _mm512_unpacklo_pd(upper, lower);
        pairs[2 * m + 1] = _mm512_unpackhi_pd(upper, lower);
    }
    // Four rows' doubles d and d + 4 for d = 0, 2 (first of a pair) and 1, 3 (second).
    const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i second = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    __m512d quads[8];  // [4h + q]: rows 4h .. 4h + 3, doubles d and d + 4 for d = 0, 2, 1, 3
    for (int h = 0; h < 2; ++h) {
        for (int odd = 0; odd < 2; ++odd) {
            const __m512d a = pairs[4 * h + odd];
            const __m512d b = pairs[4 * h + 2 + odd];
            quads[4 * h + 2 * odd] = _mm512_permutex2var_pd(a, first, b);
            quads[4 * h + 2 * odd + 1] = _mm512_permutex2var_pd(a, second, b);
        }
    }
    constexpr int kDoubleOfQuad[4] = {0, 2, 1, 3};
    for (int q = 0; q < 4; ++q) {
        const int d = kDoubleOfQuad[q];
        columns[d].v = _mm512_shuffle_f64x2(quads[q], quads[4 + q], 0x44);
        columns[d + 4].v = _mm512_shuffle_f64x2(quads[q], quads[4 + q], 0xEE);
    }
}

// The envelope levels of eight lanes, lane j in float j.
struct Avx512LaneLevels {
    static constexpr int kCount = 8;

    __m256 v;

    static Avx512LaneLevels FromFloats(const float* values) { return {_mm256_loadu_ps(values)}; }
    static void StoreFloats(const Avx512LaneLevels& x, float* to) { _mm256_storeu_ps(to, x.v); }
    // As in PackedLevels, by subscript.
    static float Get(const Avx512LaneLevels& x, int lane) { return x.v[lane]; }
    static void Set(Avx512LaneLevels& x, int lane, float value) { x.v[lane] = value; }
    Avx512Lanes Doubles() const { return {_mm512_cvtps_pd(v)}; }
};
inline Avx512LaneLevels operator-(Avx512LaneLevels a, Avx512LaneLevels b) {
    return {_mm256_sub_ps(a.v, b.v)};
}
inline Avx512LaneLevels operator*(Avx512LaneLevels a, Avx512LaneLevels b) {
    return {_mm256_mul_ps(a.v, b.v)};
}
inline LaneBits NotBelowBits(Avx512LaneLevels a, Avx512LaneLevels b) {
    return _mm256_movemask_ps(_mm256_cmp_ps(a.v, b.v, _CMP_NLT_UQ));  // !(a < b)
}

// The float phases of eight lanes: oscillator 1's in the low half, oscillator 2's in the
// high half.
struct Avx512LanePhases {
    __m512 v;

    static Avx512LanePhases From(Avx512Lanes phase1, Avx512Lanes phase2) {
        return {Join(_mm512_cvtpd_ps(phase1.v), _mm512_cvtpd_ps(phase2.v))};
    }
    void Split(Avx512Lanes& phase1, Avx512Lanes& phase2) const {
        phase1.v = _mm512_cvtps_pd(_mm512_castps512_ps256(v));
        phase2.v = _mm512_cvtps_pd(HighHalf(v));
    }
};
inline Avx512LanePhases operator+(Avx512LanePhases a, Avx512LanePhases b) {
    return {_mm512_add_ps(a.v, b.v)};
}
// The indices straight from the float phases, as the SSE2 lanes take them.
inline __m512i TableIndices(Avx512LanePhases p) {
    return _mm512_cvtps_epi32(_mm512_sub_ps(p.v, _mm512_set1_ps(0.5f)));
}
inline void ReadTables(const int16_t* table1, const int16_t* table2, Avx512LanePhases p,
                       Avx512Lanes& w1, Avx512Lanes& w2) {
    const __m512i index = TableIndices(p);
    w1.v = Entries(table1, _mm512_castsi512_si256(index));
    w2.v = Entries(table2, _mm512_extracti64x4_epi64(index, 1));
}
// WaveRules16 with sixteen 16-bit lanes, runs of 8.
struct Avx512WaveRules {
    __m256i split, slopeBelow, offsetBelow, slopeFrom, offsetFrom;

    static Avx512WaveRules Of(const WaveRule& osc1, const WaveRule& osc2) {
        const auto lanes = [&](int32_t WaveRule::*field) {
            return _mm256_setr_m128i(_mm_set1_epi16(static_cast<int16_t>(osc1.*field)),
                                     _mm_set1_epi16(static_cast<int16_t>(osc2.*field)));
        };
        return {lanes(&WaveRule::split), lanes(&WaveRule::slopeBelow),
                lanes(&WaveRule::offsetBelow), lanes(&WaveRule::slopeFrom),
                lanes(&WaveRule::offsetFrom)};
    }
    __m256i EntriesAt(__m256i index) const {
        const __m256i below = _mm256_add_epi16(_mm256_mullo_epi16(index, slopeBelow), offsetBelow);
        const __m256i from = _mm256_add_epi16(_mm256_mullo_epi16(index, slopeFrom), offsetFrom);
        return _mm256_blendv_epi8(from, below, _mm256_cmpgt_epi16(split, index));
    }
};
// Both oscillators' entries at the phases' indices, computed from their rules.
inline void RuledEntries(Avx512LanePhases p, const Avx512WaveRules& rules, Avx512Lanes& w1,
                         Avx512Lanes& w2) {
    const __m512i index = TableIndices(p);
    const __m512i wide = _mm512_cvtepi16_epi32(rules.EntriesAt(_mm512_cvtepi32_epi16(index)));
    w1.v = _mm512_cvtepi32_pd(_mm512_castsi512_si256(wide));
    w2.v = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(wide, 1));
}
inline bool OutsideTwoCycles(Avx512LanePhases p) { return OutsideTwoCycles(p.v); }
inline Avx512LanePhases WrapOnce(Avx512LanePhases p) {
    const __m512 cycle = _mm512_set1_ps(static_cast<float>(kCycle));
    const __mmask16 wraps = _mm512_cmp_ps_mask(p.v, cycle, _CMP_GE_OQ);
    return {_mm512_mask_sub_ps(p.v, wraps, p.v, cycle)};
}

// The choice without a branch, as TwoLaneChoice makes it, with the lanes' bit patterns
// in integer registers (the 512-bit logic of doubles would need more than Foundation).
// The constructor is written out: an implicit one would be built for no target.
class Avx512LaneChoice {
public:
    explicit Avx512LaneChoice(LaneBits complements = 0)
        : complement_(
              _mm512_maskz_mov_epi64(static_cast<__mmask8>(complements), _mm512_set1_epi64(-1))),
          plainSign_(_mm512_maskz_mov_epi64(
              static_cast<__mmask8>(~complements),
              _mm512_set1_epi64(static_cast<int64_t>(0x8000000000000000ull)))) {}
    Avx512Lanes Apply(Avx512Lanes osc, Avx512Lanes f) const {
        const __m512i kept = _mm512_and_si512(_mm512_castpd_si512(osc.v), complement_);
        const __m512i signed_ = _mm512_xor_si512(_mm512_castpd_si512(f.v), plainSign_);
        return {_mm512_sub_pd(_mm512_castsi512_pd(kept), _mm512_castsi512_pd(signed_))};
    }

private:
    __m512i complement_;
    __m512i plainSign_;
};

}  // namespace

template <>
struct LaneTypes<Avx512Lanes> {
    using Choice = Avx512LaneChoice;
    using Levels = Avx512LaneLevels;
    using Phases = Avx512LanePhases;
    using Rules = Avx512WaveRules;
    static Rules RulesOf(const WaveRule& osc1, const WaveRule& osc2) {
        return Avx512WaveRules::Of(osc1, osc2);
    }
};

}  // namespace velvane
