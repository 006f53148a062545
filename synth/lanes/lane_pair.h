// Two lane groups of one kind side by side, as one group of twice as many lanes: the
// first group holds lanes 0 .. n-1, the second n .. 2n-1. The groups' sample loops are
// independent, so the processor overlaps their recursions, which one register's worth
// of voices alone would leave waiting on each other's latency. A pair of wide groups
// pairs their envelope levels the same way.
//
// Everything here has internal linkage: each instruction set's translation unit builds
// its own copy for its own target, and no copy can stand in for another at link time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "synth/lanes/sse2_lanes.h"

namespace velvane {
namespace {

template <class L>
struct LanePair {
    static constexpr int kCount = 2 * L::kCount;

    L lo, hi;

    static LanePair Splat(double x) { return {L::Splat(x), L::Splat(x)}; }
    // A lane's value as its half holds it: a double, or a float for a pair of levels.
    static auto Get(const LanePair& x, int lane) {
        return lane < L::kCount ? L::Get(x.lo, lane) : L::Get(x.hi, lane - L::kCount);
    }
    template <class Value>
    static void Set(LanePair& x, int lane, Value value) {
        if (lane < L::kCount) {
            L::Set(x.lo, lane, value);
        } else {
            L::Set(x.hi, lane - L::kCount, value);
        }
    }
    static LanePair FromFloats(const float* values) {
        return {L::FromFloats(values), L::FromFloats(values + L::kCount)};
    }
    static LanePair FromDoubles(const double* values) {
        return {L::FromDoubles(values), L::FromDoubles(values + L::kCount)};
    }
    static void StoreFloats(LanePair x, float* to) {
        L::StoreFloats(x.lo, to);
        L::StoreFloats(x.hi, to + L::kCount);
    }
    static void StoreDoubles(LanePair x, double* to) {
        L::StoreDoubles(x.lo, to);
        L::StoreDoubles(x.hi, to + L::kCount);
    }
    static void Store(LanePair x, double* to, int32_t stride) {
        L::Store(x.lo, to, stride);
        L::Store(x.hi, to + L::kCount * stride, stride);
    }
    // A pair of levels widened to the pair of lanes they belong to.
    auto Doubles() const { return LanePair<decltype(lo.Doubles())>{lo.Doubles(), hi.Doubles()}; }
};

template <class L>
LanePair<L> operator+(LanePair<L> a, LanePair<L> b) {
    return {a.lo + b.lo, a.hi + b.hi};
}
template <class L>
LanePair<L> operator-(LanePair<L> a, LanePair<L> b) {
    return {a.lo - b.lo, a.hi - b.hi};
}
template <class L>
LanePair<L> operator*(LanePair<L> a, LanePair<L> b) {
    return {a.lo * b.lo, a.hi * b.hi};
}
template <class L>
LanePair<L> RoundToFloat(LanePair<L> x) {
    return {RoundToFloat(x.lo), RoundToFloat(x.hi)};
}
// Each half rounded as its own lane type rounds: the AVX-512 halves on their bits.
template <class L>
LanePair<L> RoundNormal(LanePair<L> x) {
    return {RoundNormal(x.lo), RoundNormal(x.hi)};
}
template <class L>
LaneBits AboveBits(LanePair<L> a, LanePair<L> b) {
    return AboveBits(a.lo, b.lo) | AboveBits(a.hi, b.hi) << L::kCount;
}
template <class L>
LaneBits NotBelowBits(LanePair<L> a, LanePair<L> b) {
    return NotBelowBits(a.lo, b.lo) | NotBelowBits(a.hi, b.hi) << L::kCount;
}
template <class L>
bool RoundPhases(LanePair<L>& phase1, LanePair<L>& phase2) {
    const bool lo = RoundPhases(phase1.lo, phase2.lo);
    const bool hi = RoundPhases(phase1.hi, phase2.hi);
    return lo || hi;
}
template <class L>
void WrapOnce(LanePair<L>& phase1, LanePair<L>& phase2, bool sync) {
    WrapOnce(phase1.lo, phase2.lo, sync);
    WrapOnce(phase1.hi, phase2.hi, sync);
}
template <class L>
LaneBits OutsideBand(LanePair<L> y, LanePair<L> low, LanePair<L> high) {
    return OutsideBand(y.lo, low.lo, high.lo) | OutsideBand(y.hi, low.hi, high.hi) << L::kCount;
}
template <class L>
void ReadTables(const int16_t* table1, const int16_t* table2, LanePair<L> phase1,
                LanePair<L> phase2, LanePair<L>& w1, LanePair<L>& w2) {
    ReadTables(table1, table2, phase1.lo, phase2.lo, w1.lo, w2.lo);
    ReadTables(table1, table2, phase1.hi, phase2.hi, w1.hi, w2.hi);
}

template <class L>
struct LanePairPhases {
    using Phases = typename LaneTypes<L>::Phases;

    Phases lo, hi;

    static LanePairPhases From(LanePair<L> phase1, LanePair<L> phase2) {
        return {Phases::From(phase1.lo, phase2.lo), Phases::From(phase1.hi, phase2.hi)};
    }
    void Split(LanePair<L>& phase1, LanePair<L>& phase2) const {
        lo.Split(phase1.lo, phase2.lo);
        hi.Split(phase1.hi, phase2.hi);
    }
};
template <class L>
LanePairPhases<L> operator+(LanePairPhases<L> a, LanePairPhases<L> b) {
    return {a.lo + b.lo, a.hi + b.hi};
}
template <class L>
bool OutsideTwoCycles(LanePairPhases<L> p) {
    const bool lo = OutsideTwoCycles(p.lo);
    const bool hi = OutsideTwoCycles(p.hi);
    return lo || hi;
}
// Both halves of SSE2 phases tested in one mask.
inline bool OutsideTwoCycles(LanePairPhases<TwoLanes> p) {
    return _mm_movemask_ps(_mm_and_ps(InsideTwoCycles(p.lo.v), InsideTwoCycles(p.hi.v))) != 0xF;
}
template <class L>
LanePairPhases<L> WrapOnce(LanePairPhases<L> p) {
    return {WrapOnce(p.lo), WrapOnce(p.hi)};
}
template <class L>
void ReadTables(const int16_t* table1, const int16_t* table2, LanePairPhases<L> p, LanePair<L>& w1,
                LanePair<L>& w2) {
    ReadTables(table1, table2, p.lo, w1.lo, w2.lo);
    ReadTables(table1, table2, p.hi, w1.hi, w2.hi);
}

template <class L>
void RuledEntries(LanePairPhases<L> p, const typename LaneTypes<L>::Rules& rules, LanePair<L>& w1,
                  LanePair<L>& w2) {
    RuledEntries(p.lo, rules, w1.lo, w2.lo);
    RuledEntries(p.hi, rules, w1.hi, w2.hi);
}
// Two pairs of SSE2 lanes fill the eight 16-bit lanes of one rule computation.
inline void RuledEntries(LanePairPhases<TwoLanes> p, const WaveRules16& rules,
                         LanePair<TwoLanes>& w1, LanePair<TwoLanes>& w2) {
    const __m128i entries =
        rules.EntriesAt(_mm_packs_epi32(TableIndices(p.lo), TableIndices(p.hi)));
    const __m128i lo = WidenLow(entries);   // 1a 1b 2a 2b
    const __m128i hi = WidenHigh(entries);  // 1c 1d 2c 2d
    w1.lo.v = _mm_cvtepi32_pd(lo);
    w2.lo.v = _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, 0xEE));
    w1.hi.v = _mm_cvtepi32_pd(hi);
    w2.hi.v = _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, 0xEE));
}

template <class L>
class LanePairChoice {
public:
    explicit LanePairChoice(LaneBits complements = 0)
        : lo_(complements & ((1 << L::kCount) - 1)), hi_(complements >> L::kCount) {}
    LanePair<L> Apply(LanePair<L> osc, LanePair<L> f) const {
        return {lo_.Apply(osc.lo, f.lo), hi_.Apply(osc.hi, f.hi)};
    }

private:
    typename LaneTypes<L>::Choice lo_, hi_;
};

// Two pairs of SSE2 lanes keep their four levels in one register.
template <>
inline LanePair<TwoLanes> PackedLevels<LanePair<TwoLanes>>::Doubles() const {
    return {{_mm_cvtps_pd(v)}, {_mm_cvtps_pd(_mm_movehl_ps(v, v))}};
}

}  // namespace

template <class L>
struct LaneTypes<LanePair<L>> {
    using Choice = LanePairChoice<L>;
    // A pair of SSE2 lanes' four levels fit one register; wider pairs pair their levels too.
    using Levels = std::conditional_t<std::is_same_v<L, TwoLanes>, PackedLevels<LanePair<L>>,
                                      LanePair<typename LaneTypes<L>::Levels>>;
    using Phases = LanePairPhases<L>;
    using Rules = typename LaneTypes<L>::Rules;
    static Rules RulesOf(const WaveRule& osc1, const WaveRule& osc2) {
        return LaneTypes<L>::RulesOf(osc1, osc2);
    }
};

}  // namespace velvane
