#include "resampler.h"

#include <zita-resampler/resampler.h>
#include <zita-resampler/vresampler.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace live {
namespace {

// The filter's half-length in frames at the lower of the two rates: 32 keeps the
// audio band flat to within 0.1 dB up to 18.7 kHz and its images 110 dB down, for a
// look-ahead of 32 frames (docs/performance.md has the measurements).
constexpr unsigned kHalfLength = 32;
constexpr unsigned kChannels = 2;

// zita-resampler takes its filter's buffer with posix_memalign and clears it without
// looking at the result: where memory has run out, that would crash the process (and
// one of its allocations failing under its table lock would leave the lock held). So
// the room is proven first, with a block larger than all the filter takes at any ratio,
// given back just before the filter is set up.
constexpr size_t kFilterRoom = size_t{1} << 20;

bool HasRoomForFilter() {
    // Through a volatile pointer, which the compiler cannot drop as an unused block.
    void* (*volatile allocate)(size_t) = std::malloc;
    void* room = allocate(kFilterRoom);
    std::free(room);
    return room != nullptr;
}

bool IsWholeRate(double rate) {
    return rate == std::floor(rate) && rate <= std::numeric_limits<unsigned>::max();
}

}  // namespace

Resampler::Resampler() = default;
Resampler::~Resampler() = default;

bool Resampler::Open(double inputRate, double outputRate, size_t largestPortion) {
    whole_.reset();
    any_.reset();
    heldBack_ = 0;
    if (!(inputRate > 0) || !(outputRate > 0) || largestPortion == 0) return false;
    if (!HasRoomForFilter()) return false;
    ratio_ = outputRate / inputRate;
    portion_ = largestPortion;
    // A ratio of two whole rates that reduces to a small fraction has a table of its
    // own for every output phase; any other ratio interpolates between 120 phases,
    // which costs more and rejects less.
    int inputSize = 0;
    if (IsWholeRate(inputRate) && IsWholeRate(outputRate)) {
        whole_ = std::make_unique<::Resampler>();
        if (whole_->setup(static_cast<unsigned>(inputRate), static_cast<unsigned>(outputRate),
                          kChannels, kHalfLength) == 0) {
            inputSize = whole_->inpsize();
        } else {
            whole_.reset();
        }
    }
    if (!whole_) {
        any_ = std::make_unique<VResampler>();
        if (any_->setup(ratio_, kChannels, kHalfLength) != 0) {
            any_.reset();
            return false;
        }
        inputSize = any_->inpsize();
    }
    // The filter centres its first output frame half its length, less one, into the
    // input: as many frames of silence ahead of the stream put that frame at the
    // stream's own start. It then still needs half its length of input after each
    // output frame.
    const auto prime = [&](auto& engine) {
        engine.inp_count = static_cast<unsigned>(inputSize / 2 - 1);
        engine.inp_data = nullptr;  // silence
        engine.out_count = 1;
        engine.out_data = nullptr;  // nothing comes out of it
        engine.process();
    };
    if (whole_) {
        prime(*whole_);
    } else {
        prime(*any_);
    }
    heldBack_ = static_cast<size_t>(std::ceil(static_cast<double>(inputSize / 2) * ratio_)) + 1;
    in_.assign(kChannels * portion_, 0.0f);
    out_.assign(kChannels * OutputCapacity(portion_), 0.0f);
    return true;
}

size_t Resampler::OutputCapacity(size_t count) const {
    return static_cast<size_t>(std::ceil(static_cast<double>(count) * ratio_)) + 2;
}

template <typename Engine>
size_t Resampler::Convert(Engine& engine, size_t count) {
    engine.inp_count = static_cast<unsigned>(count);
    engine.inp_data = in_.data();
    engine.out_count = static_cast<unsigned>(out_.size() / kChannels);
    engine.out_data = out_.data();
    engine.process();
    return out_.size() / kChannels - engine.out_count;
}

size_t Resampler::Process(const float* left, const float* right, size_t count, float* outLeft,
                          float* outRight) {
    size_t written = 0;
    for (size_t start = 0; start < count; start += portion_) {
        const size_t portion = std::min(portion_, count - start);
        for (size_t i = 0; i < portion; ++i) {
            in_[kChannels * i] = left[start + i];
            in_[kChannels * i + 1] = right[start + i];
        }
        const size_t made = whole_ ? Convert(*whole_, portion) : Convert(*any_, portion);
        for (size_t i = 0; i < made; ++i) {
            outLeft[written + i] = out_[kChannels * i];
            outRight[written + i] = out_[kChannels * i + 1];
        }
        written += made;
    }
    return written;
}

}  // namespace live
