// Values of one or two voices side by side. The lockstep sample loop is written once
// against these operations and runs either one voice in plain doubles or two voices in
// the two halves of an SSE2 register. Every lane does exactly the double operation a
// single voice would do, rounding included, so a lane's results are the voice's own to
// the bit; only the instruction count is shared.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace velvane {

// The table index of a phase as SynthVoice::TableIndex computes it: adding 1.5 * 2^52
// to (phase - 0.5) rounds half to even, and the low 32 bits are the integer.
inline constexpr double kLaneRoundingBias = 6755399441055744.0;

// A bit per lane, lane 0 in bit 0: which lanes a test picked out.
using LaneBits = int;

// One voice: a plain double.
struct OneLane {
    static constexpr int kCount = 1;
    using Mask = bool;  // per lane: a choice made once per filter response

    double v;

    static OneLane Splat(double x) { return {x}; }
    static double Get(OneLane x, int) { return x.v; }
    static void Set(OneLane& x, int, double value) { x.v = value; }
    static void SetMask(Mask& mask, int, bool on) { mask = on; }
    static void Store(OneLane x, double* to) { *to = x.v; }
};

inline OneLane operator+(OneLane a, OneLane b) { return {a.v + b.v}; }
inline OneLane operator-(OneLane a, OneLane b) { return {a.v - b.v}; }
inline OneLane operator*(OneLane a, OneLane b) { return {a.v * b.v}; }
inline OneLane RoundToFloat(OneLane x) { return {static_cast<float>(x.v)}; }
inline OneLane Select(bool mask, OneLane onTrue, OneLane onFalse) {
    return mask ? onTrue : onFalse;
}
// Lanes where a > b; never for NaN.
inline LaneBits AboveBits(OneLane a, OneLane b) { return a.v > b.v; }
// Lanes where phase1 or phase2 lies outside [0, 2048), NaN included.
inline LaneBits OutsideCycleBits(OneLane phase1, OneLane phase2) {
    return !(phase1.v >= 0.0 && phase1.v < 2048.0 && phase2.v >= 0.0 && phase2.v < 2048.0);
}
// Lanes where |y| is not in (low, high], NaN included.
inline LaneBits OutsideBandBits(OneLane y, double low, double high) {
    const double size = y.v < 0.0 ? -y.v : y.v;
    return !(size > low && size <= high);
}
// The two table entries of each oscillator at the phases' indices, as doubles.
inline void ReadTables(const int16_t* const* tables1, OneLane phase1, const int16_t* const* tables2,
                       OneLane phase2, OneLane& w1, OneLane& w2) {
    const auto index = [](double phase) {
        const double biased = (phase - 0.5) + kLaneRoundingBias;
        return static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(biased)));
    };
    w1.v = tables1[0][index(phase1.v)];
    w2.v = tables2[0][index(phase2.v)];
}

// Two voices: lane 0 in the low half of the register, lane 1 in the high half.
struct TwoLanes {
    static constexpr int kCount = 2;
    using Mask = __m128d;  // all ones in a chosen lane, zeros elsewhere

    __m128d v;

    static TwoLanes Splat(double x) { return {_mm_set1_pd(x)}; }
    static double Get(TwoLanes x, int lane) {
        return _mm_cvtsd_f64(lane == 0 ? x.v : _mm_unpackhi_pd(x.v, x.v));
    }
    static void Set(TwoLanes& x, int lane, double value) {
        const __m128d d = _mm_set_sd(value);
        x.v = lane == 0 ? _mm_move_sd(x.v, d) : _mm_unpacklo_pd(x.v, d);
    }
    static void SetMask(Mask& mask, int lane, bool on) {
        const double bits = std::bit_cast<double>(on ? ~uint64_t{0} : uint64_t{0});
        TwoLanes m{mask};
        Set(m, lane, bits);
        mask = m.v;
    }
    static void Store(TwoLanes x, double* to) { _mm_storeu_pd(to, x.v); }
};

inline TwoLanes operator+(TwoLanes a, TwoLanes b) { return {_mm_add_pd(a.v, b.v)}; }
inline TwoLanes operator-(TwoLanes a, TwoLanes b) { return {_mm_sub_pd(a.v, b.v)}; }
inline TwoLanes operator*(TwoLanes a, TwoLanes b) { return {_mm_mul_pd(a.v, b.v)}; }
inline TwoLanes RoundToFloat(TwoLanes x) { return {_mm_cvtps_pd(_mm_cvtpd_ps(x.v))}; }
inline TwoLanes Select(__m128d mask, TwoLanes onTrue, TwoLanes onFalse) {
    return {_mm_or_pd(_mm_and_pd(mask, onTrue.v), _mm_andnot_pd(mask, onFalse.v))};
}
inline LaneBits AboveBits(TwoLanes a, TwoLanes b) {
    return _mm_movemask_pd(_mm_cmpgt_pd(a.v, b.v));
}
inline LaneBits OutsideCycleBits(TwoLanes phase1, TwoLanes phase2) {
    // The phases hold float values: as 32-bit patterns, exactly those in [+0, 2048) lie
    // below the pattern of 2048.0f when compared without sign. SSE2 compares with sign,
    // so both sides are shifted by 2^31 first.
    const __m128i patterns = _mm_castps_si128(
        _mm_movelh_ps(_mm_cvtpd_ps(phase1.v), _mm_cvtpd_ps(phase2.v)));  // 1a 1b 2a 2b
    const __m128i shift = _mm_set1_epi32(std::numeric_limits<int32_t>::min());
    const __m128i limit = _mm_set1_epi32(static_cast<int32_t>(0x45000000u ^ 0x80000000u));
    const __m128i inside = _mm_cmplt_epi32(_mm_xor_si128(patterns, shift), limit);
    // A lane is inside when both its phases are.
    const __m128i both = _mm_and_si128(inside, _mm_shuffle_epi32(inside, 0x4E));  // 2a 2b 1a 1b
    return ~_mm_movemask_ps(_mm_castsi128_ps(both)) & 3;
}
inline LaneBits OutsideBandBits(TwoLanes y, double low, double high) {
    const __m128d size = _mm_andnot_pd(_mm_set1_pd(-0.0), y.v);
    const __m128d inside =
        _mm_and_pd(_mm_cmpgt_pd(size, _mm_set1_pd(low)), _mm_cmple_pd(size, _mm_set1_pd(high)));
    return ~_mm_movemask_pd(inside) & 3;
}
inline void ReadTables(const int16_t* const* tables1, TwoLanes phase1,
                       const int16_t* const* tables2, TwoLanes phase2, TwoLanes& w1, TwoLanes& w2) {
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d bias = _mm_set1_pd(kLaneRoundingBias);
    // Each index sits in the low 32 bits of its lane's double.
    const __m128i index1 = _mm_castpd_si128(_mm_add_pd(_mm_sub_pd(phase1.v, half), bias));
    const __m128i index2 = _mm_castpd_si128(_mm_add_pd(_mm_sub_pd(phase2.v, half), bias));
    const int16_t e1a = tables1[0][_mm_cvtsi128_si32(index1)];
    const int16_t e1b = tables1[1][_mm_cvtsi128_si32(_mm_shuffle_epi32(index1, 2))];
    const int16_t e2a = tables2[0][_mm_cvtsi128_si32(index2)];
    const int16_t e2b = tables2[1][_mm_cvtsi128_si32(_mm_shuffle_epi32(index2, 2))];
    // Each entry goes into the high half of a 32-bit slot, and the arithmetic shift
    // brings it down with its sign.
    __m128i entries = _mm_setzero_si128();
    entries = _mm_insert_epi16(entries, e1a, 1);
    entries = _mm_insert_epi16(entries, e1b, 3);
    entries = _mm_insert_epi16(entries, e2a, 5);
    entries = _mm_insert_epi16(entries, e2b, 7);
    entries = _mm_srai_epi32(entries, 16);  // 1a 1b 2a 2b
    w1.v = _mm_cvtepi32_pd(entries);
    w2.v = _mm_cvtepi32_pd(_mm_shuffle_epi32(entries, 0xEE));
}

}  // namespace velvane
