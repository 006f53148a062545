// A small machine built once per fault that the validation battery must catch: a
// 32-voice triangle generator (or, with FAULTY_EFFECT, a gain effect) that is correct
// unless one of the FAULT_ macros below is defined. Without any it must pass every check.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#if defined(FAULT_LEAVES_FLUSH_TO_ZERO)
#include <xmmintrin.h>
#endif
#if defined(FAULT_DIFFERS_OFF_MAIN_THREAD)
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "interface/contract.h"
#include "interface/plugin_exports.h"

namespace {

constexpr int32_t kVoices = machines::kMaxTracks;
constexpr int32_t kParameterCount = 2;
constexpr int32_t kVolume = 0;  // 0..256, output level in 1/256 steps
constexpr int32_t kShape = 1;   // 0..3, shown as "A".."D"; changes nothing in the sound

#if defined(FAULT_MIN_NOT_BELOW_MAX)
constexpr int32_t kShapeMin = 3, kShapeMax = 0;
#else
constexpr int32_t kShapeMin = 0, kShapeMax = 3;
#endif

#if defined(FAULTY_EFFECT)
constexpr int32_t kKind = machines::kKindEffect;
#else
constexpr int32_t kKind = machines::kKindGenerator;
#endif

constinit const machines::ParameterDescriptor kVolumeRecord = {"Volume", "Volume", 0, 256, 2, 128};
#if defined(FAULT_NAN_AT_ONE_COMBINATION)
constexpr int32_t kShapeDefault = 1;  // so that neither end is where one-at-a-time changes leave it
#else
constexpr int32_t kShapeDefault = 0;
#endif
constinit const machines::ParameterDescriptor kShapeRecord = {"Shape",   "Shape", kShapeMin,
                                                              kShapeMax, 2,       kShapeDefault};
constinit const machines::ParameterDescriptor* const kRecords[kParameterCount] = {&kVolumeRecord,
                                                                                  &kShapeRecord};
#if defined(FAULT_DESCRIPTOR_CHANGES)
constinit machines::PluginDescriptor kDescriptor = {
#else
constinit const machines::PluginDescriptor kDescriptor = {
#endif
    machines::kInterfaceVersion,
    kKind,
    kParameterCount,
    kRecords,
    "Faulty Probe",
    "Faulty",
    "Reliability tests",
    "Show",
    1};

#if defined(FAULT_SHARED_STATE)
float gDrift = 0.0f;  // mutable state shared by every machine of the library
#endif
#if defined(FAULT_LOCKS_IN_PATTERN_ROW)
std::mutex gRowMutex;  // guards nothing; taking it is the fault
#endif
#if defined(FAULT_RACY_COUNTER)
int32_t gRenders = 0;  // shared, unguarded, and never heard: only a race detector sees it
#endif

struct Voice {
    float phase = 0.0f;      // 0..1 of a cycle
    float increment = 0.0f;  // cycles per sample
    float level = 0.0f;
    float fall = 0.0f;  // level per sample while released
#if defined(FAULT_STOP_MISSES_QUEUED_NOTE)
    bool queued = false;  // a note start waiting for the next Render call
#endif
#if defined(FAULT_UNINITIALISED)
    uint32_t dither;  // state of a faint noise, never set: whatever the heap held
#endif
};

class FaultyMachine final : public machines::Machine {
public:
    static FaultyMachine* Create() {
        void* storage = ::operator new(sizeof(FaultyMachine), std::nothrow);
        if (!storage) return nullptr;
#if defined(FAULT_UNINITIALISED)
        auto* machine = new (storage) FaultyMachine;  // no zeroing before the members' own set-up
#else
        auto* machine = new (storage) FaultyMachine();
#endif
        machine->parameterValues = new (std::nothrow) int32_t[kParameterCount + 1];
        if (!machine->parameterValues) {
            machine->~FaultyMachine();
            ::operator delete(storage);
            return nullptr;
        }
        machine->parameterValues[kVolume] = kVolumeRecord.defaultValue;
#if defined(FAULT_WRONG_DEFAULT)
        machine->parameterValues[kShape] = 2;
#else
        machine->parameterValues[kShape] = kShapeRecord.defaultValue;
#endif
        machine->parameterValues[kParameterCount] = 0;
        return machine;
    }

    void Destroy(int32_t flags) override {
#if !defined(FAULT_LEAKS_ON_DESTROY)
        delete[] parameterValues;
#endif
        this->~FaultyMachine();
        if (flags & 1) ::operator delete(this);
    }

    void ParameterChanged(int32_t index, int32_t value) override {
#if defined(FAULT_STORES_PAST_TABLE)
        if (index < 0 || index > kParameterCount) return;  // one too far: the spare entry
#else
        if (index < 0 || index >= kParameterCount) return;
#endif
        parameterValues[index] = value;
    }

    void Render(float* left, float* right, int32_t sampleCount, int32_t trackCount) override {
#if defined(FAULT_RENDER_COUNT_WRAPS)
        // A 16-bit count of the calls, whose wrap to 0 the code never expected: that one
        // block comes out NaN.
        if (++renders_ == 0 && sampleCount > 0) left[0] = std::nanf("");
#endif
#if defined(FAULT_RACY_COUNTER)
        gRenders = gRenders + 1;
#endif
#if defined(FAULT_ALLOCATES_IN_RENDER)
        float* scratch = new float[16];
        asm volatile("" : : "r"(scratch) : "memory");  // keeps the compiler from dropping the pair
        delete[] scratch;
#endif
#if defined(FAULT_HANGS_ON_LONG_BLOCK)
        while (sampleCount > 60000) {
            static_cast<void>(*static_cast<volatile int32_t*>(&sampleCount));
        }
#endif
#if defined(FAULT_LEAVES_FLUSH_TO_ZERO)
        // Flushes denormals for its own filters and never puts the host's setting back.
        _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
#if defined(FAULT_MESSAGE_IN_RENDER)
        if (host && sampleCount > 0) host->ShowMessage("Render called", "Faulty Probe", 0);
#endif
        double volume = Volume();
#if defined(FAULT_DIFFERS_OFF_MAIN_THREAD)
        // As a machine whose arithmetic depends on a per-thread floating-point setting.
        if (syscall(SYS_gettid) != getpid()) volume *= 1.0 + 1e-6;
#endif
#if defined(FAULTY_EFFECT)
        for (int32_t i = 0; i < sampleCount; ++i) {
#if defined(FAULT_SAME_BUFFER_TWICE)
            left[i] = static_cast<float>(left[i] * volume);
            right[i] = static_cast<float>(right[i] * volume);
#elif defined(FAULT_READS_PAST_BLOCK)
            // A smoothing that looks one sample ahead, also past the last one.
            const double l = 0.75 * left[i] + 0.25 * left[i + 1];
            const double r = 0.75 * right[i] + 0.25 * right[i + 1];
            left[i] = static_cast<float>(l * volume);
            right[i] = static_cast<float>(r * volume);
#else
            const float l = left[i], r = right[i];
            left[i] = static_cast<float>(l * volume);
            right[i] = static_cast<float>(r * volume);
#endif
        }
        static_cast<void>(trackCount);
#else
        const int32_t tracks = trackCount < kVoices ? trackCount : kVoices;
#if defined(FAULT_ADDS_PAST_BLOCK)
        // Samples in groups of four, as lane code does, the last group filled up past the
        // end of the block.
        const int32_t end = sampleCount > 0 ? (sampleCount + 3) / 4 * 4 : sampleCount;
#else
        const int32_t end = sampleCount;
#endif
        for (int32_t t = 0; t < tracks; ++t) {
            Voice& v = voices_[t];
#if defined(FAULT_STOP_MISSES_QUEUED_NOTE)
            if (v.queued) {
                v.queued = false;
                v.level = 0.25f;
                v.fall = 0.0f;
            }
#endif
            if (v.level <= 0.0f) continue;
            for (int32_t i = 0; i < end; ++i) {
#if defined(FAULT_UNINITIALISED)
                v.dither = v.dither * 1664525u + 1013904223u;
                const double s = ((std::fabs(v.phase * 4.0 - 2.0) - 1.0) + v.dither * 0x1p-48) *
                                 v.level * volume;
#else
                const double s = (std::fabs(v.phase * 4.0 - 2.0) - 1.0) * v.level * volume;
#endif
#if defined(FAULT_OVERWRITES_BUFFERS)
                left[i] = static_cast<float>(s);
                right[i] = static_cast<float>(s);
#else
                left[i] = static_cast<float>(left[i] + s);
                right[i] = static_cast<float>(right[i] + s);
#endif
                v.phase += v.increment;
                if (v.phase >= 1.0f) v.phase -= 1.0f;
#if defined(FAULT_SHARED_STATE)
                v.phase += gDrift;
                gDrift += 1e-7f;
                if (v.phase >= 1.0f) v.phase -= 1.0f;
#endif
#if defined(FAULT_DECAYS_INTO_SUBNORMALS)
                // A release by a factor per sample with no floor: the level passes through
                // every subnormal number before it reaches 0.
                if (v.fall > 0.0f) v.level *= 0.995f;
#elif defined(FAULT_DECAYS_SLOWLY_INTO_SUBNORMALS)
                // The same, slowly: the level turns subnormal about ten seconds into the
                // release.
                if (v.fall > 0.0f) v.level *= 0.9998f;
#elif defined(FAULT_DECAYS_FOR_MINUTES)
                // Slower still: subnormal only some two and a half minutes in.
                if (v.fall > 0.0f) v.level *= 0.99999f;
#elif !defined(FAULT_NEVER_SILENT)
                if (v.fall > 0.0f) v.level = v.level > v.fall ? v.level - v.fall : 0.0f;
#endif
            }
#if defined(FAULT_WRITES_PAST_BLOCK)
            if (sampleCount > 0) left[sampleCount] = 0.0f;
#endif
        }
#endif
    }

    void StopAll() override {
        // With FAULT_STOP_MISSES_QUEUED_NOTE a queued note survives the stop.
        for (Voice& v : voices_) Release(v);
    }

    void ShowCommand() override {
        if (!host) return;
        host->ShowMessage("A machine with one fault, or none.", "Faulty Probe", 0);
#if defined(FAULT_SHOWS_TWICE)
        host->ShowMessage("Once more.", "Faulty Probe", 0);
#endif
    }

    void Reserved6(int32_t value) override {
#if defined(FAULT_RESERVED_CHANGES_STATE)
        parameterValues[kShape] = value;
#else
        static_cast<void>(value);
#endif
    }

    bool FormatValue(char* text, int32_t index, int32_t value) override {
#if defined(FAULT_WRITES_TEXT_ON_FALSE)
        if (index == kVolume) {
            std::strcpy(text, "?");
            return false;
        }
#endif
        if (index != kShape || value < 0 || value > 3) return false;
        const char name[2] = {static_cast<char>('A' + value), '\0'};
        std::memcpy(text, name, sizeof name);
        return true;
    }

    void PatternRow(int32_t track, int32_t note, int32_t, int32_t, int32_t) override {
#if defined(FAULT_MALLOC_IN_PATTERN_ROW)
        void* (*volatile allocate)(size_t) = std::malloc;
        std::free(allocate(32));
#endif
#if defined(FAULT_LOCKS_IN_PATTERN_ROW)
        const std::lock_guard lock(gRowMutex);
#endif
#if defined(FAULT_CRASHES_ON_OUTSIDE_TRACK)
        if (track < 0 || track >= kVoices) std::abort();
#else
        if (track < 0 || track >= kVoices) return;
#endif
        Voice& v = voices_[track];
        if (note >= 0 && note < machines::kReleaseNote) {
            v.increment =
                static_cast<float>(440.0 * std::exp2((note - 69) / 12.0) / machines::kSampleRate);
#if defined(FAULT_STOP_MISSES_QUEUED_NOTE)
            v.queued = true;  // starts with the next block
#else
            v.level = 0.25f;
            v.fall = 0.0f;
#endif
        } else if (note == machines::kReleaseNote) {
#if defined(FAULT_STOP_MISSES_QUEUED_NOTE)
            v.queued = false;
#endif
            Release(v);
        }
    }

private:
    FaultyMachine() = default;
    ~FaultyMachine() = default;

    double Volume() const {
        const int32_t volume = parameterValues[kVolume];
#if defined(FAULT_NAN_AT_MAXIMUM)
        if (volume == kVolumeRecord.maxValue) return std::nan("");
#endif
#if defined(FAULT_NAN_OUT_OF_RANGE)
        if (volume < 0) return std::nan("");
#endif
#if defined(FAULT_NAN_AT_ONE_COMBINATION)
        // Only the loudest volume with the first shape: each alone is sound, and so are
        // both parameters at their maxima or at their minima.
        if (volume == kVolumeRecord.maxValue && parameterValues[kShape] == kShapeMin) {
            return std::nan("");
        }
#endif
        return volume / 256.0;
    }

    static void Release(Voice& v) {
        if (v.level > 0.0f) v.fall = v.level / 4410.0f;  // a tenth of a second
    }

    Voice voices_[kVoices];
#if defined(FAULT_RENDER_COUNT_WRAPS)
    uint16_t renders_ = 0;
#endif
};

}  // namespace

const machines::PluginDescriptor* GetInfo() {
#if defined(FAULT_DESCRIPTOR_CHANGES)
    ++kDescriptor.layoutHint;
#endif
    return &kDescriptor;
}

machines::Machine* CreateMachine() { return FaultyMachine::Create(); }
