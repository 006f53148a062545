// The build compiles this file once per instruction set (see synth/CMakeLists.txt), with
// VELVANE_LANES_AVX2 or VELVANE_LANES_AVX512 defined for the wider ones. Everything from
// the target pragma on is compiled for that set and has internal linkage, so that no
// copy of a shared inline function can come from a build the processor may lack.
#include "synth/lanes/lockstep_voices.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "synth/exact_math/bounded_sine.h"
#include "synth/lanes/sse2_lanes.h"
#include "synth/voice_filter_update.h"
#include "synth/wave_tables.h"

#if defined(VELVANE_LANES_AVX512)
#pragma GCC target("avx512f")
// g++ 12 takes the deliberately undefined upper halves inside some AVX-512 intrinsics
// for uninitialised values (fixed in g++ 13); they never reach a result.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "synth/lanes/avx2_lanes.h"
#include "synth/lanes/avx512_lanes.h"
#elif defined(VELVANE_LANES_AVX2)
#pragma GCC target("avx2")
#include "synth/lanes/avx2_lanes.h"
#endif
#include "synth/lanes/lane_pair.h"

namespace velvane {
namespace {

// Samples whose products wait in a small buffer before they are added to the host's.
constexpr int32_t kChunk = 64;
// Chunks of up to this many samples run every sample careful (RenderShort).
constexpr int32_t kShortChunk = 2;
// From this many samples on, products kept voice by voice go into the buffers in the
// widest registers (AddSamples).
constexpr int32_t kLongSums = 16;
// Whether the lanes may mix inside the sample loop (see Render). SSE2's sixteen registers
// are too few for both: there the mixes of a chunk first are faster.
#if defined(VELVANE_LANES_AVX512) || defined(VELVANE_LANES_AVX2)
constexpr bool kMixInTheLoop = true;
#else
constexpr bool kMixInTheLoop = false;
#endif
// Whether a longer chunk's careful sample, which comes seldom, is called apart: inline,
// it measured slower with AVX2 and in the 32-bit build, short of registers, and faster
// with SSE2 and AVX-512 on 64-bit x86 (docs/performance.md).
#if defined(VELVANE_LANES_AVX2)
constexpr bool kCarefulSampleApart = true;
#else
constexpr bool kCarefulSampleApart = sizeof(void*) == 4;
#endif
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
// The pointer as the compiler cannot see through: what it points to is read anew. The
// quiet loop reaches its group through it, and so reads the group's unchanging values
// (the filter's response, the stages, the band) where they are. The registers cannot
// hold them beside the signal, and the compiler, left to itself, copies every one of
// them to a slot of its own on entering the loop and back on leaving it, which in short
// blocks costs more than the loop's own loads.
template <class T>
T* Unseen(T* p) {
    asm("" : "+r"(p));
    return p;
}

// Whether a group keeps its products sample by sample, lane j's sample i at
// products[i * kLanes + j]: one store a sample, where voice by voice (lane j's sample i at
// products[j * kChunk + i]) takes one store a lane. Adding them up then reads them across,
// which a group of eight AVX-512 lanes does with shuffles, a pair of them two samples at a
// time.
template <class L>
constexpr bool kProductsBySample = false;
#if defined(VELVANE_LANES_AVX512)
template <>
constexpr bool kProductsBySample<Avx512Lanes> = true;
// Pairs of them render only short blocks, whose sums take two samples to a register.
template <>
constexpr bool kProductsBySample<LanePair<Avx512Lanes>> = true;
#endif

#if defined(VELVANE_LANES_AVX512)
// CutoffIndex in eight lanes.
inline __m256i CutoffIndices(__m512d v) {
    const __mmask8 high = _mm512_cmp_pd_mask(v, _mm512_set1_pd(kHighestCutoff + 1.0), _CMP_NLT_UQ);
    const __mmask8 low = _mm512_cmp_pd_mask(v, _mm512_set1_pd(kLowestCutoff), _CMP_NGE_UQ);
    __m512d index = _mm512_mask_mov_pd(v, low, _mm512_set1_pd(kLowestCutoff));
    index = _mm512_mask_mov_pd(index, high, _mm512_set1_pd(kHighestCutoff));
    return _mm512_cvttpd_epi32(index);
}

// Horner's scheme as BoundedSin takes it, in eight lanes.
template <size_t kCount>
__m512d Horner(const double (&coefficients)[kCount], __m512d z) {
    __m512d sum = _mm512_set1_pd(coefficients[kCount - 1]);
    for (size_t i = kCount - 1; i > 0; --i)
        sum = _mm512_add_pd(_mm512_mul_pd(sum, z), _mm512_set1_pd(coefficients[i - 1]));
    return sum;
}

// SweptCutoff in eight lanes, the LFO at phases with the given amplitude, the envelopes'
// terms envelope (envModAmount times level) and the base cutoffs: the quick sine as
// BoundedSin takes it and the two ends of its bound mapped, operation for operation as
// the voice's. Returns the lanes the bound settles; the others (a result in doubt, a
// phase outside the quick sine's range) take the voice's own.
inline LaneBits SweptCutoffs(const float* phases, int32_t amplitude, __m512d envelope,
                             __m512d bases, int32_t* cutoffs) {
    using namespace bounded_sine;
    const __m512d x = _mm512_cvtps_pd(_mm256_loadu_ps(phases));
    const __m512d scaled = _mm512_mul_pd(x, _mm512_set1_pd(kTwoOverPi));
    const __m512d half = _mm512_set1_pd(0.5);
    const __mmask8 up = _mm512_cmp_pd_mask(scaled, _mm512_setzero_pd(), _CMP_GE_OQ);
    const __m256i k = _mm512_cvttpd_epi32(
        _mm512_mask_mov_pd(_mm512_sub_pd(scaled, half), up, _mm512_add_pd(scaled, half)));
    const __m512d r =
        _mm512_sub_pd(x, _mm512_mul_pd(_mm512_cvtepi32_pd(k), _mm512_set1_pd(kHalfPi)));
    const __m512d z = _mm512_mul_pd(r, r);
    const __m512d sine = _mm512_mul_pd(r, Horner(kSin, z));
    const __m512d cosine = Horner(kCos, z);
    const __m512i quadrant = _mm512_cvtepi32_epi64(k);
    const __mmask8 odd = _mm512_test_epi64_mask(quadrant, _mm512_set1_epi64(1));
    const __mmask8 negative = _mm512_test_epi64_mask(quadrant, _mm512_set1_epi64(2));
    __m512d s = _mm512_mask_mov_pd(sine, odd, cosine);
    s = _mm512_castsi512_pd(
        _mm512_mask_xor_epi64(_mm512_castpd_si512(s), negative, _mm512_castpd_si512(s),
                              _mm512_set1_epi64(static_cast<int64_t>(0x8000000000000000ull))));
    const __m512d scale = _mm512_set1_pd(amplitude);
    const auto map = [&](__m512d sineEnd) {
        return CutoffIndices(
            _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(sineEnd, scale), envelope), bases));
    };
    const __m512d error = _mm512_set1_pd(kBoundedSinError);
    const __m256i low = map(_mm512_sub_pd(s, error));
    const __m256i high = map(_mm512_add_pd(s, error));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cutoffs), low);
    const LaneBits settled = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(low, high)));
    const __m512d range = _mm512_set1_pd(kBoundedSinRange);
    const LaneBits inRange =
        _mm512_cmp_pd_mask(x, _mm512_sub_pd(_mm512_setzero_pd(), range), _CMP_GE_OQ) &
        _mm512_cmp_pd_mask(x, range, _CMP_LE_OQ);
    return settled & inRange;
}
#endif

// A call's buffers and the settings a run of its voices shares.
struct Run {
    float* left;
    float* right;
    int32_t sampleCount;
    const SynthSettings* settings;
};

// The oscillators' phases, lane j holding voice j's, in table entries.
template <class L>
struct LanePhases {
    L osc1, osc2;
};
template <class L>
void ReadTables(const int16_t* table1, const int16_t* table2, const LanePhases<L>& phases, L& w1,
                L& w2) {
    ReadTables(table1, table2, phases.osc1, phases.osc2, w1, w2);
}

// What every sample changes after the oscillators, lane j holding voice j's value.
template <class L>
struct LaneSignal {
    using Levels = typename LaneTypes<L>::Levels;
    L x1, x2, y1, y2;  // the filter's history; x1 is also the voice's last oscSample
    Levels filterEnvelopeLevel, ampEnvelopeLevel;

    // Field by field: a copy of the whole, which the compiler makes with loads wider than
    // the stores that just wrote n, waits for those stores to reach the cache.
    void Take(const LaneSignal& n) {
        x1 = n.x1;
        x2 = n.x2;
        y1 = n.y1;
        y2 = n.y2;
        filterEnvelopeLevel = n.filterEnvelopeLevel;
        ampEnvelopeLevel = n.ampEnvelopeLevel;
    }
};

// The stage of one envelope in every lane. The stages differ only in the direction of
// the step and the level that ends them, so a lane carries its stage as three numbers;
// a sample that ends a stage is left to the voice's own step function.
template <class L>
struct EnvelopeStages {
    using Levels = typename LaneTypes<L>::Levels;
    // Subtracted every sample: minus the rate rising (x - (-r) is x + r), the rate
    // falling, +0 holding (x - (+0) is x, also for -0).
    Levels fall;
    Levels sign;  // +1 rising or holding, -1 falling
    // The stage ends in a sample whose new level before its rounding, times sign, is
    // above this; a NaN level goes through the voice's step function too.
    Levels bound;

    void Set(int lane, const Envelope& envelope) {
        const LaneStage n = envelope.InLane();
        Levels::Set(fall, lane, n.fall);
        Levels::Set(sign, lane, n.sign);
        Levels::Set(bound, lane, n.bound);
    }

    // The next level, rounded to float as stored.
    Levels Next(Levels level) const { return level - fall; }
    // The lanes whose stage ends in the step from level: the difference in double, as the
    // voice forms it, decides.
    LaneBits Ends(Levels level) const {
        return AboveBits((level.Doubles() - fall.Doubles()) * sign.Doubles(), bound.Doubles());
    }
    // The lanes whose stage may end in the step that gave next. Rounding never moves a
    // value past the float bound, so every lane where Ends holds is among them.
    LaneBits MayEnd(Levels next) const { return NotBelowBits(next * sign, bound); }
};

// EachRegister's visitors between the registers and whole rows, for registers of
// doubles and of levels alike. Inline everywhere: left to itself, the compiler calls
// each row's load or store apart.
struct FromRows {
    const LaneColumns& rows;
    template <class X>
    [[gnu::always_inline]] void operator()(LaneRow row, X& x) const {
        x = X::FromFloats(rows.Row(row));
    }
};
struct IntoRows {
    const LaneColumns& rows;
    template <class X>
    [[gnu::always_inline]] void operator()(LaneRow row, const X& x) const {
        X::StoreFloats(x, rows.Row(row));
    }
};

// An envelope's stage numbers into lane j of the rows from first on.
void PutStage(const LaneColumns& rows, LaneRow first, int j, const LaneStage& n) {
    rows.Row(first)[j] = n.fall;
    rows.Row(static_cast<LaneRow>(first + 1))[j] = n.sign;
    rows.Row(static_cast<LaneRow>(first + 2))[j] = n.bound;
}

// A group of voices rendered in lockstep, lane j for voice j.
template <class L>
class LockstepVoices {
public:
    static constexpr int kLanes = L::kCount;
    using Levels = typename LaneTypes<L>::Levels;

    // The voices share their settings, and so their tables and sync. One object serves
    // every group of its lane type in a run, taken in turn by Start.
    explicit LockstepVoices(const SynthSettings& settings)
        : table1_(settings.osc1Table),
          table2_(settings.osc2Table),
          sync_(settings.osc2Sync != 0),
          rule1_(SharedWaveTables().RuleOf(table1_)),
          rule2_(SharedWaveTables().RuleOf(table2_)),
          ruled_(rule1_ != nullptr && rule2_ != nullptr),
          filterType_(settings.vcfType),
          resonance_(settings.vcfResonance),
          lfoAmplitude_(settings.vcfLfoAmplitude),
          tabulatedUpdates_((filterType_ == 0 || filterType_ == 1) && resonance_ >= 0 &&
                            resonance_ < kTabulatedResonances) {
        if (ruled_) rules_ = LaneTypes<L>::RulesOf(*rule1_, *rule2_);
    }

    // Takes voices[0 .. kLanes - 1] into the lanes, from rows that hold every lane's
    // values: the voices' own lanes or, for voices that are not neighbours or with a
    // silent one among them, a copy. Every register is read with one load (a group
    // written lane by lane into its registers would chain every lane's write to the one
    // before).
    // A short call (shortCall) leaves the phases and the signal to RenderShort, which reads
    // them from the rows itself. inPlace: the rows are the voices' own, all of them sounding.
    void Start(SynthVoice* const* voices, const LaneColumns& rows, bool inPlace, bool shortCall) {
        // The lanes' flags and times gather in locals: written to the object voice by
        // voice, each would be stored and read again around every voice's loads.
        Refresher refresher{.floatPhases = !sync_};
        changed_ = 0;
        parked_ = false;
        sample_ = 0;
        for (int j = 0; j < kLanes; ++j) {
            if (!inPlace && voices[j]->ampEnvelope.stage == kIdle) {
                Parked(j, rows);
            } else {
                Refresh(j, *voices[j], refresher);
            }
        }
        floatPhases_ = refresher.floatPhases;
        complements_ = refresher.complements;
        nextArpeggio_ = refresher.nextArpeggio;
        nextFilter_ = refresher.nextFilter;
        nextEvent_ = std::min(nextArpeggio_, nextFilter_);
        Take(rows, shortCall ? kAllParts & ~kSignal : kAllParts);
    }

    bool Silent() const {
        for (const SynthVoice* voice : voices_)
            if (voice) return false;
        return true;
    }

    // The products of the next count samples (at most kChunk), at ProductsAt(products, i)
    // for sample i.
    // A call of up to kShortChunk samples from the rows the group was taken from: the
    // products as Render gives them. Its phases and signal go from the rows to the rows
    // in registers (each call's output waits on the last one's, and a voice alone has
    // nothing else to do meanwhile). Returns the parts it stored in the rows, which Keep
    // then leaves: kSignal when inPlace and every lane keeps its voice.
    [[gnu::always_inline]] uint32_t RenderShort(int32_t count, double* products,
                                                const LaneColumns& rows, bool inPlace) {
        return ruled_ ? RenderShort<true>(count, products, rows, inPlace)
                      : RenderShort<false>(count, products, rows, inPlace);
    }

    void Render(int32_t count, double* products) {
        // The oscillators depend on nothing else of a sample. In the wider registers,
        // waves with rules at float phases mix sample by sample in the quiet loop, where
        // their arithmetic fills the wait on the filter's recursion; otherwise the mixes
        // for the whole chunk come first (table reads in the loop measured slower), and
        // the rest of each sample finds its input ready.
        chunkStart_ = phases_;
        const bool fused = kMixInTheLoop && floatPhases_ && ruled_;
        if (fused) {
            oscDone_ = 0;
        } else {
            RunOscillators(phases_, count, osc_, phases_);
            oscDone_ = count;
        }
        int32_t i = 0;
        while (i < count) {
            // Up to the next arpeggio step, samples run on a copy of the signal in locals
            // until one of them needs more than plain arithmetic and the filter updates.
            const int64_t quiet = std::min<int64_t>(count - i, nextArpeggio_ - sample_);
            const auto n = static_cast<int32_t>(quiet);
            const int32_t done = fused ? (complements_ ? RenderQuiet<true, true>(i, n, products)
                                                       : RenderQuiet<true, false>(i, n, products))
                                       : (complements_ ? RenderQuiet<false, true>(i, n, products)
                                                       : RenderQuiet<false, false>(i, n, products));
            i += done;
            sample_ += done;
            if (i < count) {
                MixUpTo(i + 1);
                if constexpr (kCarefulSampleApart) {
                    CarefulSample(osc_[i], ProductsAt(products, i));
                } else {
                    Sample<true, true>(signal_, osc_[i], ProductsAt(products, i), sample_);
                }
                if (silenced_) ParkSilenced(PhasesAfter(i + 1), i + 1);
                ++i;
            }
        }
        MixUpTo(count);
    }

    // Where sample i's products go: lane j's at [j], or at [j * kChunk] voice by voice.
    static double* ProductsAt(double* products, int32_t i) {
        return kProductsBySample<L> ? products + i * kLanes : products + i;
    }

    // Leaves every lane's state in its voice's lane: in place, in the rows the group was
    // taken from, when inPlace and every lane still has its voice. The counters go back
    // to the voices.
    // inRows: parts that RenderShort has already stored in the rows.
    [[gnu::always_inline]] void Keep(const LaneColumns& rows, bool inPlace,
                                     uint32_t inRows = 0) const;

private:
    // Out of line, and so with its phases passed where they are: a large value passed or
    // returned by value is copied on the way.
    void RunOscillators(const LanePhases<L>& from, int32_t count, L* osc, LanePhases<L>& to) const;
    template <bool kRuled>
    LanePhases<L> RunOscillatorsOf(LanePhases<L> phases, int32_t count, L* osc) const;
    template <bool kRuled>
    LanePhases<L> RunFloatOscillators(LanePhases<L> phases, int32_t count, L* osc) const;
    template <bool kRuled, class Phases>
    L Mix(const Phases& phases) const;
    template <bool kRuled>
    L MixAndAdvance(typename LaneTypes<L>::Phases& p, typename LaneTypes<L>::Phases steps) const;
    LanePhases<L> Advance(LanePhases<L> phases) const;
    LanePhases<L> PhasesAfter(int32_t samples) const;
    // Inline also where it is careful: a short call's one or two careful samples, called
    // apart, measured slower.
    template <bool kCareful, bool kComplements, bool kUpdates = false>
    [[gnu::always_inline]] bool Sample(LaneSignal<L>& s, L osc, double* product, int64_t at);
    // The careful sample of a longer chunk, apart (kCarefulSampleApart).
    [[gnu::noinline]] void CarefulSample(L osc, double* product) {
        Sample<true, true>(signal_, osc, product, sample_);
    }
    template <bool kFused, bool kComplements>
    int32_t RenderQuiet(int32_t first, int32_t count, double* products);
    template <bool kFused>
    int32_t FinishQuiet(int32_t first, int32_t count, int32_t done,
                        const typename LaneTypes<L>::Phases& p, const LaneSignal<L>& s);
    template <bool kRuled>
    [[gnu::always_inline]] uint32_t RenderShort(int32_t count, double* products,
                                                const LaneColumns& rows, bool inPlace);
    template <bool kRuled>
    [[gnu::always_inline]] void RenderCareful(LanePhases<L>& phases, LaneSignal<L>& signal,
                                              double* product);
    // The mixes of the chunk's samples up to sample n, and the phases after them.
    void MixUpTo(int32_t n) {
        if (oscDone_ >= n) return;
        RunOscillators(phases_, n - oscDone_, osc_ + oscDone_, phases_);
        oscDone_ = n;
    }
    // Lane j's stage in one envelope's numbers, which Keep then stores.
    void SetStage(EnvelopeStages<L>& stages, int j, const Envelope& envelope) {
        stages.Set(j, envelope);
        changed_ |= kStages;
    }
    // Lane j's choice, taken into output_ with the other lanes' by Take or SetLane, or at
    // once by LoadResponse.
    void SetOutput(int j, bool complement) {
        complements_ = complement ? complements_ | 1 << j : complements_ & ~(1 << j);
    }

    // What Refresh gathers over the lanes: whether every lane runs its phases in float,
    // the lanes that play the complement, the first arpeggio step and filter update.
    struct Refresher {
        bool floatPhases;
        LaneBits complements = 0;
        int64_t nextArpeggio = kNever;
        int64_t nextFilter = kNever;
    };
    // Inline: it runs for every voice in every call, where the call of a function that
    // the compiler keeps apart measured slower in short blocks.
    [[gnu::always_inline]] void Refresh(int j, SynthVoice& voice, Refresher& refresher);
    void Parked(int j, const LaneColumns& rows);
    // The parts of a group's registers besides the phases and the signal, which every
    // sample changes. No sample changes the speeds, the vibrato and the gains; the
    // response and the stages change only where a lane's voice updates them.
    // kSignal: the phases and the signal, which every sample changes.
    enum Parts : uint32_t {
        kSpeedsAndGains = 1,
        kResponse = 2,
        kStages = 4,
        kSignal = 8,
        kAllParts = 15
    };
    template <class Self, class Lanes, class LevelRows>
    [[gnu::always_inline]] static void EachRegister(Self& self, uint32_t parts, Lanes lanes,
                                                    LevelRows levels);
    template <class Phases, class Signal, class Lanes, class LevelRows>
    [[gnu::always_inline]] static void EachSignalRow(Phases& phases, Signal& signal, Lanes lanes,
                                                     LevelRows levels);
    void Take(const LaneColumns& rows, uint32_t parts);
    void SetLane(int j, const LaneColumns& rows);
    void LoadResponse(int j);
    void LoadStages(int j);
    void Flush(int j, const LanePhases<L>& phases);
    void StoreCounters(int j) const;
    void Park(int j) {
        SetOutput(j, false);
        LaneRows rows;
        const LaneColumns columns(rows, 0);
        Parked(j, columns);
        SetLane(j, columns);
    }
    void ScheduleArpeggio(int j, int64_t from);
    void ScheduleNext();
    void ScheduleFilters();

    // The careful sample's calls take and give values, not places: a local whose place a
    // call takes stays in memory, where every sample's store and load of it lie on the
    // path from one sample to the next.
    void TakeArpeggioSteps(Levels filterLevel, Levels ampLevel);
    LanePhases<L> WrapPhases(LanePhases<L> phases) const;
    Levels EndFilterEnvelopeStages(LaneBits lanes, Levels before, Levels next);
    void UpdateFilters(Levels filterLevel, int64_t at);
    static L Limit(L y);
    // The amplitude levels after a sample and the gains it gives.
    struct AmpStep {
        Levels level, gain;
    };
    AmpStep EndAmpStages(LaneBits lanes, Levels before, Levels next);
    void ParkSilenced(const LanePhases<L>& phases, int32_t next);

    SynthVoice* voices_[kLanes];  // per lane; null once parked. The constructor writes it: no fill
    const int16_t* const table1_;
    const int16_t* const table2_;
    const bool sync_;
    const WaveRule* const rule1_;  // null for a wave that has no rule (the sine)
    const WaveRule* const rule2_;
    const bool ruled_;  // both waves have rules
    const int32_t filterType_;
    const int32_t resonance_;
    const int32_t lfoAmplitude_;
    // The voices' filter updates design the lowpass at a tabulated resonance.
    const bool tabulatedUpdates_;
    bool floatPhases_;  // no sync, and no lane has vibrato
    typename LaneTypes<L>::Rules rules_;

    // Take writes every lane value before the first sample: none needs a fill.
    LanePhases<L> phases_;      // after the samples of the chunk so far
    LanePhases<L> chunkStart_;  // before the chunk's first sample
    int32_t oscDone_ = 0;       // the chunk's samples whose mixes osc_ holds; phases_ follows them
    L osc_[kChunk];  // the chunk's oscSample values, written before they are read: no fill
    LaneSignal<L> signal_;
    LaneBits silenced_ = 0;  // lanes whose voice fell silent in this sample
    bool parked_ = false;    // a lane's voice fell silent since Start
    L osc1Speed_;            // table entries per sample
    L vibrato_;  // the vibrato offset, or -0.0 (which adds nothing) while vibrato is off
    // Oscillator 2 adds vibrato to its speed before its phase; the sum is the same in
    // every sample of the block.
    L osc2Step_;
    L osc1Gain_, osc2Gain_;
    L b0_, b1_, b2_, a1_, a2_;              // the filter's response
    typename LaneTypes<L>::Choice output_;  // the response or its complement, from complements_
    LaneBits complements_ = 0;              // the lanes that play the complement
    // The parts whose registers differ from the rows they were taken from, besides those
    // that every sample changes (Keep stores only these).
    uint32_t changed_ = 0;
    EnvelopeStages<L> filterEnvelope_;
    EnvelopeStages<L> ampEnvelope_;
    const L flushLevel_ = L::Splat(VoiceFilter::kFlushLevel);
    const L ceiling_ = L::Splat(VoiceFilter::kCeiling);

    // Samples are counted from the start of the block. Each sample adds one to a lane's
    // arpeggio counter and takes one from its filter countdown: before sample s the
    // counter is arpOrigin_ + s and the countdown filterOrigin_ - s. The constructor
    // writes every lane's times, and the origins of the lanes that read them: no fill.
    int64_t sample_ = 0;
    int64_t nextArpeggio_ = kNever;  // the next sample with an arpeggio step
    int64_t nextFilter_ = kNever;    // the next sample with a filter update
    int64_t nextEvent_ = kNever;     // the earlier of the two
    int64_t arpAt_[kLanes];
    int64_t arpOrigin_[kLanes];
    int64_t filterAt_[kLanes];
    int64_t filterOrigin_[kLanes];
};

// Steps 3 to 6 of a voice's sample (see Sample) in every lane at once, for count samples from
// the phases in from: the mixes go to osc, and the phases after them to to (which may be
// from). The phases stay in locals, and so in registers.
template <class L>
void LockstepVoices<L>::RunOscillators(const LanePhases<L>& from, int32_t count, L* osc,
                                       LanePhases<L>& to) const {
    to = ruled_ ? RunOscillatorsOf<true>(from, count, osc)
                : RunOscillatorsOf<false>(from, count, osc);
}

template <class L>
template <bool kRuled>
LanePhases<L> LockstepVoices<L>::RunOscillatorsOf(LanePhases<L> phases, int32_t count,
                                                  L* osc) const {
    if (floatPhases_) return RunFloatOscillators<kRuled>(phases, count, osc);
    for (int32_t i = 0; i < count; ++i) {
        osc[i] = Mix<kRuled>(phases);
        phases = Advance(phases);
    }
    return phases;
}

// The same for voices without vibrato and sync, with their phases in float.
template <class L>
template <bool kRuled>
LanePhases<L> LockstepVoices<L>::RunFloatOscillators(LanePhases<L> phases, int32_t count,
                                                     L* osc) const {
    using Phases = typename LaneTypes<L>::Phases;
    const Phases steps = Phases::From(osc1Speed_, osc2Step_);
    Phases p = Phases::From(phases.osc1, phases.osc2);
    for (int32_t i = 0; i < count; ++i) osc[i] = MixAndAdvance<kRuled>(p, steps);
    p.Split(phases.osc1, phases.osc2);
    return phases;
}

// One sample's mix at float phases p, and p advanced past it by steps.
template <class L>
template <bool kRuled>
inline L LockstepVoices<L>::MixAndAdvance(typename LaneTypes<L>::Phases& p,
                                          typename LaneTypes<L>::Phases steps) const {
    using Phases = typename LaneTypes<L>::Phases;
    const L osc = Mix<kRuled>(p);
    // 5. Phase advance, and 6. wrap, for the phases one wrap brings into the cycle.
    const Phases before = p;
    p = p + steps;
    if (OutsideTwoCycles(p)) {
        LanePhases<L> phases;
        before.Split(phases.osc1, phases.osc2);
        phases = Advance(phases);
        p = Phases::From(phases.osc1, phases.osc2);
    } else {
        p = WrapOnce(p);
    }
    return osc;
}

// 3. Oscillator read, at the phases the previous sample left, and 4. mix.
template <class L>
template <bool kRuled, class Phases>
inline L LockstepVoices<L>::Mix(const Phases& phases) const {
    L w1, w2;
    if constexpr (kRuled && std::is_same_v<Phases, LanePhases<L>>) {
        // Phases in double hold floats too, and give the same indices as floats.
        RuledEntries(LaneTypes<L>::Phases::From(phases.osc1, phases.osc2), rules_, w1, w2);
    } else if constexpr (kRuled) {
        RuledEntries(phases, rules_, w1, w2);
    } else {
        ReadTables(table1_, table2_, phases, w1, w2);
    }
    return RoundToFloat(w1 * osc1Gain_ + w2 * osc2Gain_);
}

// 5. Phase advance, and 6. wrap and sync. A phase that one wrap would not bring back
// into the cycle goes through the voice's own rule.
template <class L>
inline LanePhases<L> LockstepVoices<L>::Advance(LanePhases<L> phases) const {
    phases.osc1 = (osc1Speed_ + phases.osc1) + vibrato_;
    phases.osc2 = osc2Step_ + phases.osc2;
    if (RoundPhases(phases.osc1, phases.osc2)) return WrapPhases(phases);
    WrapOnce(phases.osc1, phases.osc2, sync_);
    return phases;
}

// The phases after the given number of the chunk's samples.
template <class L>
LanePhases<L> LockstepVoices<L>::PhasesAfter(int32_t samples) const {
    L osc[kChunk];
    LanePhases<L> after;
    RunOscillators(chunkStart_, samples, osc, after);
    return after;
}

// A voice's sample has twelve steps: 1. silence, 2. the arpeggio, 3. the oscillators'
// read at the phases the sample before left, 4. their mix, 5. the phase advance (the
// vibrato offset joins oscillator 2's speed before its phase), 6. wrap and sync, 7. the
// filter envelope, 8. the filter update when its countdown runs out, 9. the filter, 10.
// the complement, 11. the amplitude envelope, 12. the product of gain and output, which
// stays in double until it is added to the host's buffers.
//
// The steps but 3 to 6 (RunOscillators) in every lane at once, from signal s to the
// next, with the sample's mix osc. A careful sample carries out everything that can
// happen in a sample; any other sample gives up, leaving s as it was, where it would
// need more than plain arithmetic. Without kComplements no lane plays the complement.
template <class L>
template <bool kCareful, bool kComplements, bool kUpdates>
inline bool LockstepVoices<L>::Sample(LaneSignal<L>& s, L osc, double* product, int64_t at) {
    LaneSignal<L> n;
    // 1. Silence: a parked lane keeps adding exactly 0 and changes nothing of its voice.
    // 2. Arpeggio, in the lanes whose step falls on this sample.
    const bool scheduled = kCareful && at == nextEvent_;
    if (scheduled) TakeArpeggioSteps(s.filterEnvelopeLevel, s.ampEnvelopeLevel);
    // 3. to 6.: osc, from RunOscillators.
    // 7. Filter envelope.
    n.filterEnvelopeLevel = filterEnvelope_.Next(s.filterEnvelopeLevel);
    if constexpr (kCareful) {
        if (const LaneBits ends = filterEnvelope_.Ends(s.filterEnvelopeLevel))
            n.filterEnvelopeLevel =
                EndFilterEnvelopeStages(ends, s.filterEnvelopeLevel, n.filterEnvelopeLevel);
    }
    // 8. Filter update, in the lanes whose countdown runs out on this sample. A plain
    // sample (kUpdates: one that looks for an update) takes it only where no filter
    // envelope's stage may end (the level is then final), and gives up after it where a
    // lane's output has become the complement; the careful sample that follows finds the
    // update done.
    if constexpr (kCareful) {
        if (scheduled) {
            UpdateFilters(n.filterEnvelopeLevel, at);
            ScheduleNext();
        }
    } else if constexpr (kUpdates) {
        if (at == nextFilter_) {
            if (filterEnvelope_.MayEnd(n.filterEnvelopeLevel)) return false;
            UpdateFilters(n.filterEnvelopeLevel, at);
            ScheduleFilters();
            if (!kComplements && complements_ != 0) return false;
        }
    }
    // 9. Filter.
    L y = b0_ * osc + b1_ * s.x1 + b2_ * s.x2 - a1_ * s.y1 - a2_ * s.y2;
    if (kCareful && OutsideBand(y, flushLevel_, ceiling_)) y = Limit(y);
    n.x2 = s.x1;
    n.x1 = osc;
    n.y2 = s.y1;
    // A plain sample that goes on has y in the band.
    n.y1 = kCareful ? RoundToFloat(y) : RoundNormal(y);
    // 10. Complement. In a plain sample y is neither NaN nor -0, so a lane without the
    // complement plays +0 - (-y) = y, rounded as y1 already is.
    const L v = kCareful || kComplements ? RoundToFloat(output_.Apply(osc, y)) : n.y1;
    // 11. Amplitude envelope.
    n.ampEnvelopeLevel = ampEnvelope_.Next(s.ampEnvelopeLevel);
    Levels gain = n.ampEnvelopeLevel;  // differs only where a stage's end silences the lane
    if constexpr (kCareful) {
        if (const LaneBits ends = ampEnvelope_.Ends(s.ampEnvelopeLevel)) {
            const AmpStep step = EndAmpStages(ends, s.ampEnvelopeLevel, n.ampEnvelopeLevel);
            n.ampEnvelopeLevel = step.level;
            gain = step.gain;
        }
    } else {
        // A plain sample has changed nothing so far: it gives up here where a stage may
        // end or y leaves the band, all three tested at once.
        if (filterEnvelope_.MayEnd(n.filterEnvelopeLevel) | OutsideBand(y, flushLevel_, ceiling_) |
            ampEnvelope_.MayEnd(n.ampEnvelopeLevel)) {
            return false;
        }
    }
    // 12. Output: the product stays in double until it is added to the buffers.
    const L out = gain.Doubles() * v;
    if constexpr (kProductsBySample<L>) {
        L::StoreDoubles(out, product);
    } else {
        L::Store(out, product, kChunk);
    }

    s.Take(n);
    if (kCareful) ++sample_;
    return true;
}

// Plain samples from the chunk's sample first on, at most count of them; returns how
// many were rendered. The signal stays in locals, and so in registers, while they run.
// With kFused each sample's mix is made just before the sample, from the phases the mixes
// so far left (from sample first on, none is made yet).
template <class L>
template <bool kFused, bool kComplements>
int32_t LockstepVoices<L>::RenderQuiet(int32_t first, int32_t count, double* products) {
    using Phases = typename LaneTypes<L>::Phases;
    Phases steps{}, p{};
    if constexpr (kFused) {
        steps = Phases::From(osc1Speed_, osc2Step_);
        p = Phases::From(phases_.osc1, phases_.osc2);
    }
    LaneSignal<L> s = signal_;
    const int64_t start = sample_;
    int32_t done = 0;
    if constexpr (sizeof(void*) == 8) {
        // Each sample looks for a filter update itself: on 64-bit x86 the test of the
        // sample number measured free, and a count of the loop's own slower with AVX2.
        for (; done < count; ++done) {
            const int32_t i = first + done;
            if constexpr (kFused) osc_[i] = MixAndAdvance<true>(p, steps);
            if (!Unseen(this)->template Sample<false, kComplements, true>(
                    s, osc_[i], ProductsAt(products, i), start + done))
                break;
        }
        return FinishQuiet<kFused>(first, count, done, p, s);
    }
    // The 32-bit build, short of registers, counts to the next filter update's sample.
    const auto nextUpdate = [this, start, count] {
        return static_cast<int32_t>(std::min<int64_t>(count, nextFilter_ - start));
    };
    int32_t update = nextUpdate();
    for (; done < count; ++done) {
        const int32_t i = first + done;
        if constexpr (kFused) osc_[i] = MixAndAdvance<true>(p, steps);
        if (done == update) {
            if (!Unseen(this)->template Sample<false, kComplements, true>(
                    s, osc_[i], ProductsAt(products, i), start + done))
                break;
            update = nextUpdate();
        } else if (!Unseen(this)->template Sample<false, kComplements>(
                       s, osc_[i], ProductsAt(products, i), start + done)) {
            break;
        }
    }
    return FinishQuiet<kFused>(first, count, done, p, s);
}

// The quiet loop's end: its phases and signal back into the registers; returns done.
template <class L>
template <bool kFused>
inline int32_t LockstepVoices<L>::FinishQuiet(int32_t first, int32_t count, int32_t done,
                                              const typename LaneTypes<L>::Phases& p,
                                              const LaneSignal<L>& s) {
    if constexpr (kFused) {
        // The sample that gave up has its mix too.
        oscDone_ = first + std::min(done + 1, count);
        p.Split(phases_.osc1, phases_.osc2);
    }
    signal_ = s;
    return done;
}

// A short chunk: every sample careful, each mixing at the phases the one before left, so
// that the chunk has no pass of its own over the oscillators and no quiet loop to enter.
template <class L>
template <bool kRuled>
inline uint32_t LockstepVoices<L>::RenderShort(int32_t count, double* products,
                                               const LaneColumns& rows, bool inPlace) {
    static_assert(kShortChunk == 2);
    LanePhases<L> phases;
    LaneSignal<L> signal;
    EachSignalRow(phases, signal, FromRows{rows}, FromRows{rows});
    RenderCareful<kRuled>(phases, signal, products);
    if (count == 2) RenderCareful<kRuled>(phases, signal, ProductsAt(products, 1));
    if (!inPlace || parked_) {
        // Keep hands them back lane by lane from the registers.
        phases_ = phases;
        signal_.Take(signal);
        return 0;
    }
    EachSignalRow(phases, signal, IntoRows{rows}, IntoRows{rows});
    return kSignal;
}

// One careful sample, mixing at the phases the one before left.
template <class L>
template <bool kRuled>
inline void LockstepVoices<L>::RenderCareful(LanePhases<L>& phases, LaneSignal<L>& signal,
                                             double* product) {
    const L osc = Mix<kRuled>(phases);
    phases = Advance(phases);
    Sample<true, true>(signal, osc, product, sample_);
    if (silenced_) {
        // Parking works on the registers.
        phases_ = phases;
        signal_.Take(signal);
        ParkSilenced(phases_, kChunk);
        phases = phases_;
        signal.Take(signal_);
    }
}

// Takes the voice into lane j: its schedule here.
template <class L>
inline void LockstepVoices<L>::Refresh(int j, SynthVoice& voice, Refresher& refresher) {
    voices_[j] = &voice;
    if (voice.vibrato.on) refresher.floatPhases = false;
    refresher.complements |= LaneBits{voice.filter.complement} << j;
    if (voice.arpeggio.mode > 0) {
        arpOrigin_[j] = voice.arpeggio.counter - sample_;
        ScheduleArpeggio(j, sample_);
        refresher.nextArpeggio = std::min(refresher.nextArpeggio, arpAt_[j]);
    } else {
        arpAt_[j] = kNever;
    }
    const int16_t countdown = voice.filterCountdown;
    filterOrigin_[j] = countdown + sample_;
    // The int16 countdown wraps from -32768 to 32767, so it reaches 0 after its value
    // taken as unsigned.
    filterAt_[j] = sample_ + static_cast<uint16_t>(countdown);
    refresher.nextFilter = std::min(refresher.nextFilter, filterAt_[j]);
}

// Each register of the given parts with the row it comes from and goes to,
// lanes(row, register) for the registers of one double a lane and levels(row, register)
// for the levels. The step of oscillator 2, the sum of its speed and the vibrato, has no
// row of its own.
template <class L>
template <class Self, class Lanes, class LevelRows>
inline void LockstepVoices<L>::EachRegister(Self& self, uint32_t parts, Lanes lanes,
                                            LevelRows levels) {
    if (parts & kSignal) EachSignalRow(self.phases_, self.signal_, lanes, levels);
    if (parts & kSpeedsAndGains) {
        lanes(kOsc1SpeedRow, self.osc1Speed_);
        lanes(kVibratoRow, self.vibrato_);
        lanes(kOsc1GainRow, self.osc1Gain_);
        lanes(kOsc2GainRow, self.osc2Gain_);
    }
    if (parts & kResponse) {
        lanes(kB0Row, self.b0_);
        lanes(kB1Row, self.b1_);
        lanes(kB2Row, self.b2_);
        lanes(kA1Row, self.a1_);
        lanes(kA2Row, self.a2_);
    }
    if (parts & kStages) {
        levels(kFilterFallRow, self.filterEnvelope_.fall);
        levels(kFilterSignRow, self.filterEnvelope_.sign);
        levels(kFilterBoundRow, self.filterEnvelope_.bound);
        levels(kAmpFallRow, self.ampEnvelope_.fall);
        levels(kAmpSignRow, self.ampEnvelope_.sign);
        levels(kAmpBoundRow, self.ampEnvelope_.bound);
    }
}

// The phases and the signal with their rows, as EachRegister gives them.
template <class L>
template <class Phases, class Signal, class Lanes, class LevelRows>
inline void LockstepVoices<L>::EachSignalRow(Phases& phases, Signal& signal, Lanes lanes,
                                             LevelRows levels) {
    lanes(kOsc1PhaseRow, phases.osc1);
    lanes(kOsc2PhaseRow, phases.osc2);
    lanes(kX1Row, signal.x1);
    lanes(kX2Row, signal.x2);
    lanes(kY1Row, signal.y1);
    lanes(kY2Row, signal.y2);
    levels(kFilterLevelRow, signal.filterEnvelopeLevel);
    levels(kAmpLevelRow, signal.ampEnvelopeLevel);
}

// Every lane's values of the given parts from the rows, one load a register.
template <class L>
void LockstepVoices<L>::Take(const LaneColumns& rows, uint32_t parts) {
    EachRegister(*this, parts, FromRows{rows}, FromRows{rows});
    osc2Step_ = L::FromFloats(rows.Row(kOsc2SpeedRow)) + vibrato_;
    output_ = typename LaneTypes<L>::Choice(complements_);
}

// Lane j's values from the rows, written into the registers: Take for one lane.
template <class L>
void LockstepVoices<L>::SetLane(int j, const LaneColumns& rows) {
    EachRegister(
        *this, kAllParts, [&rows, j](LaneRow row, L& x) { L::Set(x, j, rows.Row(row)[j]); },
        [&rows, j](LaneRow row, Levels& x) { Levels::Set(x, j, rows.Row(row)[j]); });
    L::Set(osc2Step_, j,
           static_cast<double>(rows.Row(kOsc2SpeedRow)[j]) + rows.Row(kVibratoRow)[j]);
    output_ = typename LaneTypes<L>::Choice(complements_);
    changed_ |= kResponse | kStages;
}

// Lane j's response from its voice; the caller takes a changed choice into output_.
template <class L>
void LockstepVoices<L>::LoadResponse(int j) {
    const SynthVoice& voice = *voices_[j];
    L::Set(b0_, j, voice.Lane(kB0Row));
    L::Set(b1_, j, voice.Lane(kB1Row));
    L::Set(b2_, j, voice.Lane(kB2Row));
    L::Set(a1_, j, voice.Lane(kA1Row));
    L::Set(a2_, j, voice.Lane(kA2Row));
    changed_ |= kResponse;
    SetOutput(j, voice.filter.complement);
}

template <class L>
void LockstepVoices<L>::LoadStages(int j) {
    const SynthVoice& voice = *voices_[j];
    SetStage(filterEnvelope_, j, voice.filterEnvelope);
    SetStage(ampEnvelope_, j, voice.ampEnvelope);
}

template <class L>
void LockstepVoices<L>::Flush(int j, const LanePhases<L>& phases) {
    SynthVoice& voice = *voices_[j];
    const auto stored = [j](const L& x) { return static_cast<float>(L::Get(x, j)); };
    voice.Lane(kOsc1PhaseRow) = stored(phases.osc1);
    voice.Lane(kOsc2PhaseRow) = stored(phases.osc2);
    voice.Lane(kX1Row) = stored(signal_.x1);
    voice.Lane(kX2Row) = stored(signal_.x2);
    voice.Lane(kY1Row) = stored(signal_.y1);
    voice.Lane(kY2Row) = stored(signal_.y2);
    voice.Lane(kFilterLevelRow) = Levels::Get(signal_.filterEnvelopeLevel, j);
    voice.Lane(kAmpLevelRow) = Levels::Get(signal_.ampEnvelopeLevel, j);
    StoreCounters(j);
}

template <class L>
void LockstepVoices<L>::StoreCounters(int j) const {
    SynthVoice& voice = *voices_[j];
    if (voice.arpeggio.mode > 0) {
        voice.arpeggio.counter = static_cast<int32_t>(arpOrigin_[j] + sample_);
    }
    voice.filterCountdown = static_cast<int16_t>(filterOrigin_[j] - sample_);
}

template <class L>
inline void LockstepVoices<L>::Keep(const LaneColumns& rows, bool inPlace, uint32_t inRows) const {
    if (inPlace && !parked_) {
        // Every lane still has its voice: in place, Start parks none.
        for (int j = 0; j < kLanes; ++j) StoreCounters(j);
        EachRegister(*this, (changed_ | kSignal) & ~inRows, IntoRows{rows}, IntoRows{rows});
        return;
    }
    // A parked lane's voice has its lane as it was, or as its last sample left it: only
    // the other lanes' values go back, lane by lane.
    for (int j = 0; j < kLanes; ++j) {
        SynthVoice* const voice = voices_[j];
        if (!voice) continue;
        StoreCounters(j);
        EachRegister(
            *this, kAllParts,
            [voice, j](LaneRow row, const L& x) {
                voice->Lane(row) = static_cast<float>(L::Get(x, j));
            },
            [voice, j](LaneRow row, const Levels& x) { voice->Lane(row) = Levels::Get(x, j); });
    }
}

// A parked lane has no voice. Its phases stand at 0 and its gains are 0, its envelopes
// hold 0, and its filter holds a steady 1.0 (inside the band Limit leaves alone), so
// that it never calls for its voice and its product is 0 * 1.0 = +0.0, what a silent
// voice adds.
template <class L>
void LockstepVoices<L>::Parked(int j, const LaneColumns& rows) {
    voices_[j] = nullptr;
    arpAt_[j] = kNever;
    filterAt_[j] = kNever;
    for (LaneRow zero :
         {kOsc1PhaseRow, kOsc2PhaseRow, kOsc1SpeedRow, kOsc2SpeedRow, kOsc1GainRow, kOsc2GainRow,
          kB0Row, kB1Row, kB2Row, kA2Row, kX1Row, kX2Row, kFilterLevelRow, kAmpLevelRow}) {
        rows.Row(zero)[j] = 0.0f;
    }
    rows.Row(kVibratoRow)[j] = kNoVibrato;
    rows.Row(kA1Row)[j] = -1.0f;
    rows.Row(kY1Row)[j] = 1.0f;
    rows.Row(kY2Row)[j] = 1.0f;
    const LaneStage holding = Envelope{.stage = kSustain}.InLane();
    PutStage(rows, kFilterFallRow, j, holding);
    PutStage(rows, kAmpFallRow, j, holding);
}

template <class L>
void LockstepVoices<L>::ScheduleArpeggio(int j, int64_t from) {
    // The step comes in the first sample from sample from on that takes the counter above
    // the period.
    const int64_t period = voices_[j]->arpeggio.period;
    arpAt_[j] = from + std::max<int64_t>(0, period - (arpOrigin_[j] + from));
}

template <class L>
void LockstepVoices<L>::ScheduleNext() {
    nextArpeggio_ = kNever;
    nextFilter_ = kNever;
    for (int j = 0; j < kLanes; ++j) {
        nextArpeggio_ = std::min(nextArpeggio_, arpAt_[j]);
        nextFilter_ = std::min(nextFilter_, filterAt_[j]);
    }
    nextEvent_ = std::min(nextArpeggio_, nextFilter_);
}

// ScheduleNext after filter updates alone, which leave the arpeggio's schedule as it was.
template <class L>
void LockstepVoices<L>::ScheduleFilters() {
    int64_t next = kNever;
    for (int j = 0; j < kLanes; ++j) next = std::min(next, filterAt_[j]);
    nextFilter_ = next;
    nextEvent_ = std::min(nextArpeggio_, next);
}

template <class L>
void LockstepVoices<L>::TakeArpeggioSteps(Levels filterLevel, Levels ampLevel) {
    for (int j = 0; j < kLanes; ++j) {
        if (arpAt_[j] != sample_) continue;
        SynthVoice& voice = *voices_[j];
        // The envelope restart starts its fast release from the current levels.
        voice.Lane(kFilterLevelRow) = Levels::Get(filterLevel, j);
        voice.Lane(kAmpLevelRow) = Levels::Get(ampLevel, j);
        voice.TakeArpeggioStep();
        LoadStages(j);
        arpOrigin_[j] = -(sample_ + 1);  // 0 before the next sample
        ScheduleArpeggio(j, sample_ + 1);
    }
}

// WrapPhases and Limit leave values inside their ranges untouched, so they can run on
// every lane once any lane needs them.
template <class L>
LanePhases<L> LockstepVoices<L>::WrapPhases(LanePhases<L> phases) const {
    for (int j = 0; j < kLanes; ++j) {
        float phase1 = static_cast<float>(L::Get(phases.osc1, j));
        float phase2 = static_cast<float>(L::Get(phases.osc2, j));
        SynthVoice::WrapPhases(phase1, phase2, sync_);
        L::Set(phases.osc1, j, phase1);
        L::Set(phases.osc2, j, phase2);
    }
    return phases;
}

template <class L>
L LockstepVoices<L>::Limit(L y) {
    for (int j = 0; j < kLanes; ++j) L::Set(y, j, VoiceFilter::Limit(L::Get(y, j)));
    return y;
}

template <class L>
typename LaneTypes<L>::Levels LockstepVoices<L>::EndFilterEnvelopeStages(LaneBits lanes,
                                                                         Levels before,
                                                                         Levels next) {
    for (int j = 0; j < kLanes; ++j) {
        if (!(lanes & (1 << j))) continue;
        SynthVoice& voice = *voices_[j];
        voice.Lane(kFilterLevelRow) = Levels::Get(before, j);
        voice.FilterEnvelopeStep();
        Levels::Set(next, j, voice.Lane(kFilterLevelRow));
        SetStage(filterEnvelope_, j, voice.filterEnvelope);
    }
    return next;
}

// The lanes due are found without a branch a lane: where the voices' updates fall on
// samples of their own, which lane is due changes from update to update.
template <class L>
void LockstepVoices<L>::UpdateFilters(Levels filterLevel, int64_t at) {
    LaneBits due = 0;
    for (int j = 0; j < kLanes; ++j) due |= LaneBits{filterAt_[j] == at} << j;
    // Where the LFO sweeps the cutoffs and several lanes are due, their quick sines and
    // cutoffs in eight lanes at once (AVX-512), before the lanes' updates.
    LaneBits swept = 0;
    alignas(32) int32_t sweptCutoffs[kLanes];
#if defined(VELVANE_LANES_AVX512)
    if constexpr (std::is_same_v<L, Avx512Lanes>) {
        if (lfoAmplitude_ != 0 && tabulatedUpdates_ &&
            std::popcount(static_cast<unsigned>(due)) > 1) {
            alignas(32) float phases[kLanes] = {}, amounts[kLanes] = {}, bases[kLanes] = {};
            for (LaneBits lanes = due; lanes != 0; lanes &= lanes - 1) {
                const int j = std::countr_zero(static_cast<unsigned>(lanes));
                const SynthVoice& voice = *voices_[j];
                phases[j] = NextLfoPhase(voice.lfoPhase, voice.lfoSpeed);
                amounts[j] = voice.envModAmount;
                bases[j] = voice.baseCutoff;
            }
            const __m512d envelope =
                _mm512_mul_pd(_mm512_cvtps_pd(_mm256_load_ps(amounts)), filterLevel.Doubles().v);
            swept = due & SweptCutoffs(phases, lfoAmplitude_, envelope,
                                       _mm512_cvtps_pd(_mm256_load_ps(bases)), sweptCutoffs);
        }
    }
#endif
    for (LaneBits lanes = due; lanes != 0; lanes &= lanes - 1) {
        const int j = std::countr_zero(static_cast<unsigned>(lanes));
        SynthVoice& voice = *voices_[j];
        // The new cutoff follows the filter envelope as this sample left it.
        const float level = Levels::Get(filterLevel, j);
        voice.Lane(kFilterLevelRow) = level;
        if (tabulatedUpdates_ && voice.filter.sampleRate == machines::kSampleRate) {
            // FilterUpdate without its calls, which would store the sample loop's
            // registers and load them again (but for the LFO's sine): the LFO's step, the
            // cutoff, the design from the tables (as SetResponse makes it, and as it
            // finds it in place).
            voice.lfoPhase = NextLfoPhase(voice.lfoPhase, voice.lfoSpeed);
            const int32_t cutoff = (swept >> j & 1)
                                       ? sweptCutoffs[j]
                                       : CutoffAt(voice.lfoPhase, lfoAmplitude_, voice.envModAmount,
                                                  level, voice.baseCutoff);
            const FilterResponse r = TabulatedLowpass(cutoff, resonance_);
            voice.filter.Designed(filterType_, cutoff, resonance_, r);
            voice.Lane(kA1Row) = r.a1;
            voice.Lane(kA2Row) = r.a2;
            voice.Lane(kB0Row) = r.b0;
            voice.Lane(kB1Row) = r.b1;
            voice.Lane(kB2Row) = r.b2;
            voice.filterDesigned = true;
        } else {
            voice.FilterUpdate();
        }
        filterOrigin_[j] = kFilterCountdownStart + (at + 1);
        filterAt_[j] = at + 1 + kFilterCountdownStart;
    }
    // The responses after all the updates: with no call between them, the registers stay
    // in registers from the first lane to the last.
    const LaneBits complements = complements_;
    for (LaneBits lanes = due; lanes != 0; lanes &= lanes - 1)
        LoadResponse(std::countr_zero(static_cast<unsigned>(lanes)));
    if (complements_ != complements) output_ = typename LaneTypes<L>::Choice(complements_);
}

// A voice that falls silent sounds in this sample still; its lane is parked after it. A
// stage the lanes do not carry (none of idle to fast release) ends every sample, where
// the voice's step gives the sample no gain and leaves the level as it is.
template <class L>
typename LockstepVoices<L>::AmpStep LockstepVoices<L>::EndAmpStages(LaneBits lanes, Levels before,
                                                                    Levels next) {
    AmpStep step{next, next};
    for (int j = 0; j < kLanes; ++j) {
        if (!(lanes & (1 << j))) continue;
        SynthVoice& voice = *voices_[j];
        voice.Lane(kAmpLevelRow) = Levels::Get(before, j);
        Levels::Set(step.gain, j, voice.AmpEnvelopeStep());
        Levels::Set(step.level, j, voice.Lane(kAmpLevelRow));
        if (voice.ampEnvelope.stage == kIdle) {
            silenced_ |= 1 << j;
        } else {
            SetStage(ampEnvelope_, j, voice.ampEnvelope);
        }
    }
    return step;
}

// Parks the lanes whose voice fell silent in the sample before the chunk's sample next,
// which finds the oscillators at phases: the voice keeps its state as that sample left
// it, and the lane reads silence for the rest of the chunk.
template <class L>
void LockstepVoices<L>::ParkSilenced(const LanePhases<L>& phases, int32_t next) {
    for (int j = 0; j < kLanes; ++j) {
        if (!(silenced_ & (1 << j))) continue;
        Flush(j, phases);
        Park(j);
        parked_ = true;
        for (int32_t k = next; k < kChunk; ++k) L::Set(osc_[k], j, 0.0);
    }
    silenced_ = 0;
    ScheduleNext();
}

// The products of V::kCount neighbouring samples from sample i on, voice j's in the
// lanes of column(j), from products kept voice by voice or (kBySample) sample by sample.
template <int kLanes, bool kBySample, class V>
class ProductColumns {
public:
    ProductColumns(const double* products, int32_t i) : at_(products + i) {}
    V operator()(int j) const { return V::FromDoubles(at_ + j * kChunk); }

private:
    const double* at_;
};
template <int kLanes>
class ProductColumns<kLanes, true, OneLane> {
public:
    ProductColumns(const double* products, int32_t i) : at_(products + i * kLanes) {}
    OneLane operator()(int j) const { return {at_[j]}; }

private:
    const double* at_;
};
template <int kLanes>
class ProductColumns<kLanes, true, TwoLanes> {
public:
    ProductColumns(const double* products, int32_t i) : at_(products + i * kLanes) {}
    TwoLanes operator()(int j) const {
        return {_mm_loadh_pd(_mm_load_sd(at_ + j), at_ + kLanes + j)};
    }

private:
    const double* at_;
};
#if defined(VELVANE_LANES_AVX512)
template <>
class ProductColumns<8, true, Avx512Lanes> {
public:
    ProductColumns(const double* products, int32_t i) { ReadColumns(products + i * 8, columns_); }
    Avx512Lanes operator()(int j) const { return columns_[j]; }

private:
    Avx512Lanes columns_[8];
};
#endif

// Adds the products voice by voice, left before right, each sum rounded to float, as
// each voice's own sample would: V::kCount neighbouring samples at a time, each in its
// own lane of V, then the rest with the narrower Vs.
template <int kLanes, bool kBySample, class V, class... Narrower>
[[gnu::always_inline]] inline void AddProducts(const double* products, int32_t first, int32_t count,
                                               float* left, float* right) {
    const auto addRounded = [](V x, V product) { return RoundToFloat(x + product); };
    int32_t i = first;
    if (left == right) {
        // One buffer takes every product twice, once as left and once as right.
        for (; i + V::kCount <= count; i += V::kCount) {
            const ProductColumns<kLanes, kBySample, V> product(products, i);
            V x = V::FromFloats(left + i);
            for (int j = 0; j < kLanes; ++j) x = addRounded(addRounded(x, product(j)), product(j));
            V::StoreFloats(x, left + i);
        }
    } else {
        // Separate buffers: each channel's sums depend on that channel alone, and
        // channels that hold the same bits (as cleared buffers do) get the same sums.
        for (; i + V::kCount <= count; i += V::kCount) {
            const ProductColumns<kLanes, kBySample, V> product(products, i);
            if (std::memcmp(left + i, right + i, sizeof(float) * V::kCount) == 0) {
                V x = V::FromFloats(left + i);
                for (int j = 0; j < kLanes; ++j) x = addRounded(x, product(j));
                V::StoreFloats(x, left + i);
                V::StoreFloats(x, right + i);
                continue;
            }
            V l = V::FromFloats(left + i);
            V r = V::FromFloats(right + i);
            for (int j = 0; j < kLanes; ++j) {
                l = addRounded(l, product(j));
                r = addRounded(r, product(j));
            }
            V::StoreFloats(l, left + i);
            V::StoreFloats(r, right + i);
        }
    }
    if constexpr (sizeof...(Narrower) > 0) {
        AddProducts<kLanes, kBySample, Narrower...>(products, i, count, left, right);
    }
}

// How a group's products reach the host's buffers.
enum class Adds {
    kWide,      // as many neighbouring samples at a time as the widest registers hold
    kOneByOne,  // one sample at a time, for buffers that overlap partly
};

// The widest registers of the build carry the most samples at a time. Products kept
// sample by sample are read across eight samples at a time, the rest one by one.
template <class L, Adds kAdds>
[[gnu::always_inline]] inline void AddSamples(const double* products, int32_t count, float* left,
                                              float* right) {
    constexpr int kLanes = L::kCount;
    if (kAdds == Adds::kOneByOne || count <= kShortChunk) {
        AddProducts<kLanes, kProductsBySample<L>, OneLane>(products, 0, count, left, right);
        return;
    }
    if constexpr (!kProductsBySample<L>) {
        // Each sum waits on the one before it, voice after voice, and a conversion takes
        // longer in wider registers: in a short block, two samples to a register, their
        // chains side by side, finish first.
        if (count < kLongSums) {
            AddProducts<kLanes, false, TwoLanes, OneLane>(products, 0, count, left, right);
            return;
        }
    }
#if defined(VELVANE_LANES_AVX512)
    if constexpr (kProductsBySample<L> && kLanes == Avx512Lanes::kCount) {
        AddProducts<kLanes, true, Avx512Lanes, OneLane>(products, 0, count, left, right);
    } else if constexpr (kProductsBySample<L>) {
        AddProducts<kLanes, true, TwoLanes, OneLane>(products, 0, count, left, right);
    } else {
        AddProducts<kLanes, false, Avx512Lanes, Avx2Lanes, TwoLanes, OneLane>(products, 0, count,
                                                                              left, right);
    }
#elif defined(VELVANE_LANES_AVX2)
    AddProducts<kLanes, false, Avx2Lanes, TwoLanes, OneLane>(products, 0, count, left, right);
#else
    AddProducts<kLanes, false, TwoLanes, OneLane>(products, 0, count, left, right);
#endif
}

// Whether the voices' lanes are neighbouring columns, in order, and all of them sound.
bool InPlace(SynthVoice* const* voices, int32_t count) {
    const float* first = &voices[0]->Lane(kOsc1PhaseRow);
    for (int32_t j = 0; j < count; ++j) {
        if (&voices[j]->Lane(kOsc1PhaseRow) != first + j) return false;
        if (voices[j]->ampEnvelope.stage == kIdle) return false;
    }
    return true;
}

// Renders the group voices[0 .. L::kCount - 1] through lanes, with products as its
// buffer.
template <class L, Adds kAdds = Adds::kWide>
[[gnu::always_inline]] inline void RenderInLockstep(LockstepVoices<L>& lanes, const Run& run,
                                                    SynthVoice* const* voices, double* products) {
    float* const left = run.left;
    float* const right = run.right;
    const int32_t sampleCount = run.sampleCount;
    // Neighbouring voices run on their lanes in place; others run on a copy.
    const bool inPlace = InPlace(voices, L::kCount);
    LaneRows copy;  // written before it is read
    if (!inPlace) {
        for (int32_t j = 0; j < L::kCount; ++j) {
            for (int32_t row = 0; row < kLaneRowCount; ++row)
                copy.at[row][j] = voices[j]->Lane(static_cast<LaneRow>(row));
        }
    }
    const LaneColumns rows =
        inPlace ? LaneColumns(&voices[0]->Lane(kOsc1PhaseRow)) : LaneColumns(copy, 0);
    lanes.Start(voices, rows, inPlace, sampleCount <= kShortChunk);
    if (sampleCount <= kShortChunk) {
        // No voice of the group has fallen silent yet.
        const uint32_t inRows = lanes.RenderShort(sampleCount, products, rows, inPlace);
        AddSamples<L, kAdds>(products, sampleCount, left, right);
        lanes.Keep(rows, inPlace, inRows);
        return;
    }
    for (int32_t start = 0; start < sampleCount; start += kChunk) {
        const int32_t count = std::min(kChunk, sampleCount - start);
        if (lanes.Silent()) {
            std::fill(products, products + kChunk * L::kCount, 0.0);
        } else {
            lanes.Render(count, products);
        }
        AddSamples<L, kAdds>(products, count, left + start, right + start);
    }
    lanes.Keep(rows, inPlace);
}

// Buffers that share some samples without being the same buffer: only the voice-by-voice
// order of whole blocks gives those shared samples their sums.
bool OverlapPartly(const float* left, const float* right, int32_t sampleCount) {
    if (left == right) return false;
    const auto l = reinterpret_cast<uintptr_t>(left);
    const auto r = reinterpret_cast<uintptr_t>(right);
    const uintptr_t bytes = static_cast<uintptr_t>(sampleCount) * sizeof(float);
    return l < r + bytes && r < l + bytes;
}

// Renders groups groups of L::kCount voices from voices[0] on. Apart, so that a call with
// no such group sets up no room for one on the stack.
template <class L>
[[gnu::noinline]] void RenderGroupsOf(const Run& run, SynthVoice* const* voices, int32_t groups) {
    LockstepVoices<L> lanes(*run.settings);
    alignas(64) double products[kChunk * L::kCount];
    for (int32_t g = 0; g < groups; ++g, voices += L::kCount)
        RenderInLockstep<L>(lanes, run, voices, products);
}

// Renders count voices from voices[0] on in groups of the given lane types, the widest
// first and as often as it fits, then the narrower ones.
template <class L, class... Narrower>
void RenderGroups(const Run& run, SynthVoice* const* voices, int32_t count) {
    if (L::kCount == 1 && run.sampleCount < kLoneLaneBreakEven) {
        for (int32_t j = 0; j < count; ++j)
            voices[j]->RenderSamples(run.left, run.right, run.sampleCount);
        return;
    }
    const int32_t groups = count / L::kCount;
    if (groups > 0) RenderGroupsOf<L>(run, voices, groups);
    if constexpr (sizeof...(Narrower) > 0)
        RenderGroups<Narrower...>(run, voices + groups * L::kCount, count - groups * L::kCount);
}

// Renders count voices each alone, its sums one sample at a time.
void RenderEachAlone(const Run& run, SynthVoice* const* voices, int32_t count) {
    if (run.sampleCount < kLoneLaneBreakEven) {
        RenderGroups<OneLane>(run, voices, count);
        return;
    }
    LockstepVoices<OneLane> lanes(*run.settings);
    double products[kChunk];
    for (int32_t j = 0; j < count; ++j)
        RenderInLockstep<OneLane, Adds::kOneByOne>(lanes, run, voices + j, products);
}

// A group of four SSE2 lanes is two registers, whose recursions overlap. So is a group of
// eight AVX2 lanes, which measured faster than one register of four at every block length,
// and, in short blocks, a group of sixteen AVX-512 lanes, which shares a call's costs of
// taking and handing back its voices among twice as many; from 16 samples on it measured
// no faster than one register. Eight SSE2 lanes to a group measured slower everywhere.
template <class... Groups>
void RenderRun(const Run& run, SynthVoice* const* voices, int32_t count) {
    RenderGroups<Groups..., TwoLanes, OneLane>(run, voices, count);
}
void RenderLanes(const Run& run, SynthVoice* const* voices, int32_t count) {
#if defined(VELVANE_LANES_AVX512)
    constexpr int32_t kShortBlock = 16;
    if (run.sampleCount < kShortBlock) {
        RenderRun<LanePair<Avx512Lanes>, Avx512Lanes, Avx2Lanes>(run, voices, count);
    } else {
        RenderRun<Avx512Lanes, Avx2Lanes>(run, voices, count);
    }
#elif defined(VELVANE_LANES_AVX2)
    RenderRun<LanePair<Avx2Lanes>, Avx2Lanes>(run, voices, count);
#else
    RenderRun<LanePair<TwoLanes>>(run, voices, count);
#endif
}

// Renders the voices in index order, through renderRun(run, voices, count) for each run
// of count neighbours that share their settings (as all of a machine's voices do).
// Buffers that share some samples without being the same buffer take each voice's whole
// block after the previous voice's, one sample at a time: only that order gives the
// shared samples their sums.
template <class RenderRun>
void RenderInOrder(SynthVoice* const* voices, int32_t voiceCount, float* left, float* right,
                   int32_t sampleCount, RenderRun renderRun) {
    if (sampleCount <= 0) return;
    const bool overlap = OverlapPartly(left, right, sampleCount);
    int32_t i = 0;
    while (i < voiceCount) {
        int32_t count = 1;
        const SynthSettings* const settings = voices[i]->settings;
        while (i + count < voiceCount && voices[i + count]->settings == settings) ++count;
        const Run run{
            .left = left, .right = right, .sampleCount = sampleCount, .settings = settings};
        if (overlap) {
            RenderEachAlone(run, voices + i, count);
        } else if (count == 1) {
            // Straight to the narrowest group: the wider ones would take nothing.
            RenderGroups<OneLane>(run, voices + i, count);
        } else {
            renderRun(run, voices + i, count);
        }
        i += count;
    }
}

}  // namespace

#if defined(VELVANE_LANES_AVX512)
void RenderVoicesAvx512(
#elif defined(VELVANE_LANES_AVX2)
void RenderVoicesAvx2(
#else
void RenderVoicesSse2(
#endif
    SynthVoice* const* voices, int32_t voiceCount, float* left, float* right, int32_t sampleCount) {
    // Groups as wide as the lanes go, then narrower.
    RenderInOrder(voices, voiceCount, left, right, sampleCount, RenderLanes);
}

#if !defined(VELVANE_LANES_AVX512) && !defined(VELVANE_LANES_AVX2)
void RenderVoicesOneLane(SynthVoice* const* voices, int32_t voiceCount, float* left, float* right,
                         int32_t sampleCount) {
    RenderInOrder(voices, voiceCount, left, right, sampleCount, RenderGroups<OneLane>);
}
#endif

}  // namespace velvane
