#include "lockstep_voices.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "voice_lanes.h"

namespace velvane {
namespace {

// Samples whose products wait in a small buffer before they are added to the host's.
constexpr int32_t kChunk = 64;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// What a parked lane reads: its phase stays 0, which reads entry 0.
constexpr int16_t kSilentTable[1] = {0};

// Whether a voice can take a lane: one that fell silent in its per-block update (it adds
// zeros), or one sounding in a regular envelope stage with both phases in the cycle, as
// every sample leaves them. Anything else renders on its own, through NextSample.
bool RunsInLanes(const SynthVoice& voice) {
    if (voice.ampStage == kIdle) return true;
    const auto inCycle = [](float phase) { return phase >= 0.0f && phase < 2048.0f; };
    return voice.ampStage >= kAttack && voice.ampStage <= kFastRelease &&
           voice.settings != nullptr && inCycle(voice.osc1Phase) && inCycle(voice.osc2Phase);
}

// One envelope of every lane. The stages differ only in the direction of the step and
// the level that ends them, so a lane carries its stage as three numbers; a sample that
// ends a stage is left to the voice's own step function.
template <class L>
struct EnvelopeLanes {
    L level;  // as stored: a float value
    L fall;   // subtracted every sample: minus the rate rising, the rate falling, +0 holding
    L sign;   // +1 rising or holding, -1 falling
    L bound;  // the stage ends in a sample whose new level times sign is above this

    void SetStage(int lane, int32_t stage, float rate, float sustainLevel) {
        double f = 0.0;  // holding: x - (+0) is x, also for -0
        double s = 1.0;
        double b = kInfinity;
        switch (stage) {
            case kAttack:  // ends above 1.0
                f = -static_cast<double>(rate);
                b = 1.0;
                break;
            case kDecay:  // ends below the sustain level
                f = rate;
                s = -1.0;
                b = -static_cast<double>(sustainLevel);
                break;
            case kRelease:
            case kFastRelease:  // ends below 0
                f = rate;
                s = -1.0;
                b = 0.0;
                break;
            default: break;
        }
        L::Set(fall, lane, f);
        L::Set(sign, lane, s);
        L::Set(bound, lane, b);
    }

    // One sample; returns the lanes whose stage ends here, whose new level must come from
    // the voice's own step, started from before.
    LaneBits Step(L& before) {
        before = level;
        const L next = level - fall;  // the comparison looks at the unrounded level
        const LaneBits ends = AboveBits(next * sign, bound);
        level = RoundToFloat(next);
        return ends;
    }
};

// Lane j of every field holds voice j's value, in double.
template <class L>
class LockstepVoices {
public:
    static constexpr int kLanes = L::kCount;

    explicit LockstepVoices(SynthVoice* const* voices) {
        for (int j = 0; j < kLanes; ++j) {
            if (voices[j]->ampStage == kIdle) {
                Park(j);
            } else {
                Load(j, *voices[j]);
            }
        }
        ScheduleNext();
    }

    bool Silent() const {
        for (const SynthVoice* voice : voices_)
            if (voice) return false;
        return true;
    }

    // The products of the next count samples (at most kChunk), lane j's sample i at
    // products[j * kChunk + i].
    void Render(int32_t count, double* products) {
        int32_t i = 0;
        while (i < count) {
            // The samples before the next arpeggio step or filter update need no look
            // at the schedule.
            const int64_t quiet = std::min<int64_t>(count - i, nextEvent_ - sample_);
            for (const int64_t end = i + quiet; i < end; ++i) Sample<false>(products + i);
            if (i < count) Sample<true>(products + i++);
        }
    }

    // Hands every lane's state back to its voice.
    void Finish() {
        for (int j = 0; j < kLanes; ++j)
            if (voices_[j]) Flush(j, sample_);
    }

private:
    template <bool kScheduled>
    void Sample(double* product);

    void Load(int j, SynthVoice& voice);
    void LoadResponse(int j);
    void LoadStages(int j);
    void Flush(int j, int64_t samplesDone);
    void Park(int j);
    void ScheduleArpeggio(int j);
    void ScheduleNext();

    void TakeArpeggioSteps();
    void WrapPhases();
    void EndFilterEnvelopeStages(LaneBits lanes, L before);
    void UpdateFilters();
    void Limit(L& y);
    L EndAmpStages(LaneBits lanes, L before);

    // Per lane: the voice (null once parked), its tables and sync setting.
    SynthVoice* voices_[kLanes] = {};
    const int16_t* tables1_[kLanes] = {};
    const int16_t* tables2_[kLanes] = {};
    int32_t sync_[kLanes] = {};

    L osc1Phase_{}, osc2Phase_{};  // table entries
    L osc1Speed_{};                // table entries per sample
    L vibrato_{};  // the vibrato offset, or -0.0 (which adds nothing) while vibrato is off
    // Oscillator 2 adds vibrato to its speed before its phase; the sum is the same in
    // every sample of the block.
    L osc2Step_{};
    L osc1Gain_{}, osc2Gain_{};
    L b0_{}, b1_{}, b2_{}, a1_{}, a2_{};   // the filter's response
    L x1_{}, x2_{}, y1_{}, y2_{};          // its history; x1_ is also the voice's last oscSample
    typename LaneChoice<L>::Type output_;  // the response or its complement
    EnvelopeLanes<L> filterEnv_{};
    EnvelopeLanes<L> amp_{};
    const L flushLevel_ = L::Splat(VoiceFilter::kFlushLevel);
    const L ceiling_ = L::Splat(VoiceFilter::kCeiling);

    // Samples are counted from the start of the block. A lane's arpeggio counter and
    // filter countdown are known from their values before sample base: each sample adds
    // one to the counter and takes one from the countdown.
    int64_t sample_ = 0;
    int64_t nextEvent_ = kNever;  // the next sample with an arpeggio step or filter update
    int64_t arpAt_[kLanes] = {};
    int64_t arpBase_[kLanes] = {};
    int64_t arpCount_[kLanes] = {};
    int64_t filterAt_[kLanes] = {};
    int64_t filterBase_[kLanes] = {};
    int64_t filterCount_[kLanes] = {};
};

// SynthVoice::NextSample, step by step, in every lane at once. Only a sample on which
// an arpeggio step or a filter update falls (kScheduled) looks at the schedule.
template <class L>
template <bool kScheduled>
inline void LockstepVoices<L>::Sample(double* product) {
    // 1. Silence: a parked lane keeps adding exactly 0 and changes nothing of its voice.
    // 2. Arpeggio, in the lanes whose step falls on this sample.
    if (kScheduled) TakeArpeggioSteps();
    // 3. Oscillator read, at the phases the previous sample left.
    L w1, w2;
    ReadTables(tables1_, osc1Phase_, tables2_, osc2Phase_, w1, w2);
    // 4. Mix.
    const L osc = RoundToFloat(w1 * osc1Gain_ + w2 * osc2Gain_);
    // 5. Phase advance.
    osc1Phase_ = (osc1Speed_ + osc1Phase_) + vibrato_;
    osc2Phase_ = osc2Step_ + osc2Phase_;
    // 6. Wrap and sync by the voice's own rule, once a phase has left the cycle.
    if (RoundPhases(osc1Phase_, osc2Phase_)) WrapPhases();
    // 7. Filter envelope.
    L filterEnvBefore;
    if (const LaneBits ends = filterEnv_.Step(filterEnvBefore))
        EndFilterEnvelopeStages(ends, filterEnvBefore);
    // 8. Filter update, in the lanes whose countdown runs out on this sample.
    if (kScheduled) {
        UpdateFilters();
        ScheduleNext();
    }
    // 9. Filter.
    L y = b0_ * osc + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    if (OutsideBand(y, flushLevel_, ceiling_)) Limit(y);
    x2_ = x1_;
    x1_ = osc;
    y2_ = y1_;
    y1_ = RoundToFloat(y);
    // 10. Complement.
    const L v = RoundToFloat(output_.Apply(osc, y));
    // 11. Amplitude.
    L ampBefore;
    const LaneBits ends = amp_.Step(ampBefore);
    const L a = ends ? EndAmpStages(ends, ampBefore) : amp_.level;
    // 12. Output: the product stays in double until it is added to the buffers.
    L::Store(a * v, product, product + kChunk);
    ++sample_;
}

template <class L>
void LockstepVoices<L>::Load(int j, SynthVoice& voice) {
    voices_[j] = &voice;
    const SynthSettings& settings = *voice.settings;
    tables1_[j] = settings.osc1Table;
    tables2_[j] = settings.osc2Table;
    sync_[j] = settings.osc2Sync;
    L::Set(osc1Phase_, j, voice.osc1Phase);
    L::Set(osc2Phase_, j, voice.osc2Phase);
    const double vibrato = voice.vibratoOn ? static_cast<double>(voice.vibratoOffset) : -0.0;
    L::Set(osc1Speed_, j, voice.osc1Speed);
    L::Set(vibrato_, j, vibrato);
    L::Set(osc2Step_, j, static_cast<double>(voice.osc2Speed) + vibrato);
    L::Set(osc1Gain_, j, voice.osc1Gain);
    L::Set(osc2Gain_, j, voice.osc2Gain);
    LoadResponse(j);
    L::Set(x1_, j, voice.filter.x1);
    L::Set(x2_, j, voice.filter.x2);
    L::Set(y1_, j, voice.filter.y1);
    L::Set(y2_, j, voice.filter.y2);
    L::Set(filterEnv_.level, j, voice.filterEnvLevel);
    L::Set(amp_.level, j, voice.ampLevel);
    LoadStages(j);

    if (voice.arpMode > 0) {
        arpBase_[j] = sample_;
        arpCount_[j] = voice.arpCounter;
        ScheduleArpeggio(j);
    } else {
        arpAt_[j] = kNever;
    }
    filterBase_[j] = sample_;
    filterCount_[j] = voice.filterCountdown;
    // The int16 countdown wraps from -32768 to 32767, so it reaches 0 after its value
    // taken as unsigned.
    filterAt_[j] = sample_ + static_cast<uint16_t>(voice.filterCountdown);
}

template <class L>
void LockstepVoices<L>::LoadResponse(int j) {
    const VoiceFilter& filter = voices_[j]->filter;
    L::Set(b0_, j, filter.b0);
    L::Set(b1_, j, filter.b1);
    L::Set(b2_, j, filter.b2);
    L::Set(a1_, j, filter.a1);
    L::Set(a2_, j, filter.a2);
    output_.Set(j, filter.complement);
}

template <class L>
void LockstepVoices<L>::LoadStages(int j) {
    const SynthVoice& voice = *voices_[j];
    filterEnv_.SetStage(j, voice.filterEnvStage, voice.filterEnvRate, voice.filterEnvSustainLevel);
    amp_.SetStage(j, voice.ampStage, voice.ampRate, voice.ampSustainLevel);
}

template <class L>
void LockstepVoices<L>::Flush(int j, int64_t samplesDone) {
    SynthVoice& voice = *voices_[j];
    const auto stored = [j](L x) { return static_cast<float>(L::Get(x, j)); };
    voice.osc1Phase = stored(osc1Phase_);
    voice.osc2Phase = stored(osc2Phase_);
    voice.oscSample = stored(x1_);
    voice.filter.x1 = stored(x1_);
    voice.filter.x2 = stored(x2_);
    voice.filter.y1 = stored(y1_);
    voice.filter.y2 = stored(y2_);
    voice.filterEnvLevel = stored(filterEnv_.level);
    voice.ampLevel = stored(amp_.level);
    if (voice.arpMode > 0) {
        voice.arpCounter = static_cast<int32_t>(arpCount_[j] + (samplesDone - arpBase_[j]));
    }
    voice.filterCountdown = static_cast<int16_t>(filterCount_[j] - (samplesDone - filterBase_[j]));
}

// A parked lane has no voice. Its phases stand at 0 and its envelopes hold 0, and its
// filter holds a steady 1.0 (inside the band Limit leaves alone), so that it never calls
// for its voice and its product is 0 * 1.0 = +0.0, what a silent voice adds.
template <class L>
void LockstepVoices<L>::Park(int j) {
    voices_[j] = nullptr;
    tables1_[j] = kSilentTable;
    tables2_[j] = kSilentTable;
    sync_[j] = 0;
    for (L* zero : {&osc1Phase_, &osc2Phase_, &osc1Speed_, &osc2Step_, &osc1Gain_, &osc2Gain_, &b0_,
                    &b1_, &b2_, &a2_, &x1_, &x2_}) {
        L::Set(*zero, j, 0.0);
    }
    L::Set(vibrato_, j, -0.0);
    L::Set(a1_, j, -1.0);
    L::Set(y1_, j, 1.0);
    L::Set(y2_, j, 1.0);
    output_.Set(j, false);
    for (EnvelopeLanes<L>* envelope : {&filterEnv_, &amp_}) {
        L::Set(envelope->level, j, 0.0);
        envelope->SetStage(j, kSustain, 0.0f, 0.0f);
    }
    arpAt_[j] = kNever;
    filterAt_[j] = kNever;
}

template <class L>
void LockstepVoices<L>::ScheduleArpeggio(int j) {
    // The step comes in the first sample that takes the counter above the period.
    const int64_t period = voices_[j]->arpPeriod;
    arpAt_[j] = arpBase_[j] + std::max<int64_t>(0, period - arpCount_[j]);
}

template <class L>
void LockstepVoices<L>::ScheduleNext() {
    nextEvent_ = kNever;
    for (int j = 0; j < kLanes; ++j) nextEvent_ = std::min({nextEvent_, arpAt_[j], filterAt_[j]});
}

template <class L>
void LockstepVoices<L>::TakeArpeggioSteps() {
    for (int j = 0; j < kLanes; ++j) {
        if (arpAt_[j] != sample_) continue;
        SynthVoice& voice = *voices_[j];
        // The envelope restart starts its fast release from the current levels.
        voice.filterEnvLevel = static_cast<float>(L::Get(filterEnv_.level, j));
        voice.ampLevel = static_cast<float>(L::Get(amp_.level, j));
        voice.TakeArpeggioStep();
        LoadStages(j);
        arpBase_[j] = sample_ + 1;
        arpCount_[j] = 0;
        ScheduleArpeggio(j);
    }
}

// WrapPhases and Limit leave values inside their ranges untouched, so they can run on
// every lane once any lane needs them.
template <class L>
void LockstepVoices<L>::WrapPhases() {
    for (int j = 0; j < kLanes; ++j) {
        float phase1 = static_cast<float>(L::Get(osc1Phase_, j));
        float phase2 = static_cast<float>(L::Get(osc2Phase_, j));
        SynthVoice::WrapPhases(phase1, phase2, sync_[j]);
        L::Set(osc1Phase_, j, phase1);
        L::Set(osc2Phase_, j, phase2);
    }
}

template <class L>
void LockstepVoices<L>::EndFilterEnvelopeStages(LaneBits lanes, L before) {
    for (int j = 0; j < kLanes; ++j) {
        if (!(lanes & (1 << j))) continue;
        SynthVoice& voice = *voices_[j];
        voice.filterEnvLevel = static_cast<float>(L::Get(before, j));
        voice.FilterEnvelopeStep();
        L::Set(filterEnv_.level, j, voice.filterEnvLevel);
        filterEnv_.SetStage(j, voice.filterEnvStage, voice.filterEnvRate,
                            voice.filterEnvSustainLevel);
    }
}

template <class L>
void LockstepVoices<L>::UpdateFilters() {
    for (int j = 0; j < kLanes; ++j) {
        if (filterAt_[j] != sample_) continue;
        SynthVoice& voice = *voices_[j];
        // The new cutoff follows the filter envelope as this sample left it.
        voice.filterEnvLevel = static_cast<float>(L::Get(filterEnv_.level, j));
        voice.FilterUpdate();
        LoadResponse(j);
        filterBase_[j] = sample_ + 1;
        filterCount_[j] = kFilterUpdateInterval;
        filterAt_[j] = sample_ + 1 + kFilterUpdateInterval;
    }
}

template <class L>
void LockstepVoices<L>::Limit(L& y) {
    for (int j = 0; j < kLanes; ++j) L::Set(y, j, VoiceFilter::Limit(L::Get(y, j)));
}

// Returns this sample's levels. A voice that falls silent sounds in this sample still;
// its lane is parked for the samples after it.
template <class L>
L LockstepVoices<L>::EndAmpStages(LaneBits lanes, L before) {
    L levels = amp_.level;
    for (int j = 0; j < kLanes; ++j) {
        if (!(lanes & (1 << j))) continue;
        SynthVoice& voice = *voices_[j];
        voice.ampLevel = static_cast<float>(L::Get(before, j));
        voice.AmpEnvelopeStep();
        L::Set(levels, j, voice.ampLevel);
        L::Set(amp_.level, j, voice.ampLevel);
        if (voice.ampStage == kIdle) {
            Flush(j, sample_ + 1);
            Park(j);
            ScheduleNext();
        } else {
            amp_.SetStage(j, voice.ampStage, voice.ampRate, voice.ampSustainLevel);
        }
    }
    return levels;
}

// Two neighbouring samples of a channel, in double.
__m128d LoadTwo(const float* samples) {
    return _mm_cvtps_pd(
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples))));
}
// Stores two samples, each rounded once to float.
void StoreTwo(float* samples, __m128d x) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples), _mm_castps_si128(_mm_cvtpd_ps(x)));
}
__m128d AddRounded(__m128d x, __m128d product) {
    return _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(x, product)));
}

// Adds the products voice by voice, left before right, each sum rounded to float, as
// each voice's own sample would; two samples at a time, each in its own lane.
template <int kLanes>
void AddProducts(const double* products, int32_t count, float* left, float* right) {
    int32_t i = 0;
    if (left == right) {
        // One buffer takes every product twice, once as left and once as right.
        for (; i + 2 <= count; i += 2) {
            __m128d x = LoadTwo(left + i);
            for (int j = 0; j < kLanes; ++j) {
                const __m128d product = _mm_loadu_pd(products + j * kChunk + i);
                x = AddRounded(AddRounded(x, product), product);
            }
            StoreTwo(left + i, x);
        }
    } else {
        // Separate buffers: each channel's sums depend on that channel alone.
        for (; i + 2 <= count; i += 2) {
            __m128d l = LoadTwo(left + i);
            __m128d r = LoadTwo(right + i);
            for (int j = 0; j < kLanes; ++j) {
                const __m128d product = _mm_loadu_pd(products + j * kChunk + i);
                l = AddRounded(l, product);
                r = AddRounded(r, product);
            }
            StoreTwo(left + i, l);
            StoreTwo(right + i, r);
        }
    }
    for (; i < count; ++i) {
        for (int j = 0; j < kLanes; ++j) {
            const double product = products[j * kChunk + i];
            left[i] = static_cast<float>(left[i] + product);
            right[i] = static_cast<float>(right[i] + product);
        }
    }
}

template <class L>
void RenderInLockstep(SynthVoice* const* voices, float* left, float* right, int32_t sampleCount) {
    LockstepVoices<L> lanes(voices);
    double products[kChunk * L::kCount];
    for (int32_t start = 0; start < sampleCount; start += kChunk) {
        const int32_t count = std::min(kChunk, sampleCount - start);
        if (lanes.Silent()) {
            std::fill(products, products + kChunk * L::kCount, 0.0);
        } else {
            lanes.Render(count, products);
        }
        AddProducts<L::kCount>(products, count, left + start, right + start);
    }
    lanes.Finish();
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

}  // namespace

void RenderVoices(SynthVoice* const* voices, int32_t voiceCount, float* left, float* right,
                  int32_t sampleCount) {
    if (sampleCount <= 0) return;
    if (OverlapPartly(left, right, sampleCount)) {
        for (int32_t i = 0; i < voiceCount; ++i) voices[i]->RenderSamples(left, right, sampleCount);
        return;
    }
    // Voices pair up in index order; a voice that cannot take a lane renders alone, in
    // its place in that order.
    SynthVoice* waiting = nullptr;
    for (int32_t i = 0; i < voiceCount; ++i) {
        SynthVoice* voice = voices[i];
        if (!RunsInLanes(*voice)) {
            if (waiting) RenderInLockstep<OneLane>(&waiting, left, right, sampleCount);
            waiting = nullptr;
            voice->RenderSamples(left, right, sampleCount);
        } else if (!waiting) {
            waiting = voice;
        } else {
            SynthVoice* const pair[2] = {waiting, voice};
            RenderInLockstep<TwoLanes>(pair, left, right, sampleCount);
            waiting = nullptr;
        }
    }
    if (waiting) RenderInLockstep<OneLane>(&waiting, left, right, sampleCount);
}

}  // namespace velvane
