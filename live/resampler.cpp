#include "resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace live {
namespace {

// libsoxr grows its internal buffers while it runs, until they have reached the size
// its input portions need. Open therefore runs the converter through this much silence
// in portions of every size up to the largest, so that Process never allocates.
constexpr size_t kWarmUpFrames = 131072;

}  // namespace

Resampler::~Resampler() { soxr_delete(soxr_); }

soxr* Resampler::Create(double inputRate, double outputRate) {
    // The variable-rate engine at high quality: its output follows its input frame by
    // frame, where the fixed-rate engines release it in bursts of a thousand frames
    // and more, which would add that much latency. One thread: no worker threads are
    // started behind the audio thread's back.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr* converter = soxr_create(inputRate, outputRate, 2, &error, &io, &quality, &runtime);
    // The variable-rate engine starts at the given ratio only once told so.
    if (!error) error = soxr_set_io_ratio(converter, inputRate / outputRate, 0);
    if (error) {
        soxr_delete(converter);
        return nullptr;
    }
    return converter;
}

bool Resampler::Open(double inputRate, double outputRate, size_t largestPortion) {
    soxr_delete(soxr_);
    soxr_ = nullptr;
    heldBack_ = 0;
    discard_ = 0;
    if (!(inputRate > 0) || !(outputRate > 0) || largestPortion == 0) return false;
    ratio_ = outputRate / inputRate;
    soxr_ = Create(inputRate, outputRate);
    if (!soxr_) return false;

    // Warm-up: single frames first, then portions of every size, then the largest. On
    // the way, how far the output falls behind its due count.
    std::vector<float> silence(largestPortion, 0.0f);
    std::vector<float> outL(OutputCapacity(largestPortion) + 8192), outR(outL.size());
    const float* in[2] = {silence.data(), silence.data()};
    float* out[2] = {outL.data(), outR.data()};
    size_t consumed = 0;
    size_t written = 0;
    double behind = 0;
    for (size_t step = 0; consumed < kWarmUpFrames; ++step) {
        const size_t portion = consumed < kWarmUpFrames / 8   ? 1
                               : consumed < kWarmUpFrames / 2 ? step * 97 % largestPortion + 1
                                                              : largestPortion;
        size_t done = 0;
        size_t produced = 0;
        soxr_process(soxr_, in, portion, &done, out, outL.size(), &produced);
        consumed += done;
        written += produced;
        behind =
            std::max(behind, static_cast<double>(consumed) * ratio_ - static_cast<double>(written));
    }
    heldBack_ = static_cast<size_t>(std::ceil(behind)) + 1;
    // The silence still inside the converter comes out first; it is dropped, so that
    // the stream's own first frame is the first one out.
    const auto due = static_cast<size_t>(std::llround(static_cast<double>(consumed) * ratio_));
    discard_ = due > written ? due - written : 0;
    return true;
}

size_t Resampler::OutputCapacity(size_t count) const {
    // Whatever it held back may come out together with this input's own share.
    return static_cast<size_t>(std::ceil(static_cast<double>(count) * ratio_)) + heldBack_ + 64;
}

size_t Resampler::Process(const float* left, const float* right, size_t count, float* outLeft,
                          float* outRight) {
    const float* in[2] = {left, right};
    float* out[2] = {outLeft, outRight};
    size_t done = 0;
    size_t produced = 0;
    soxr_process(soxr_, in, count, &done, out, OutputCapacity(count), &produced);
    if (discard_ > 0) {
        const size_t dropped = std::min(discard_, produced);
        discard_ -= dropped;
        produced -= dropped;
        std::copy_n(outLeft + dropped, produced, outLeft);
        std::copy_n(outRight + dropped, produced, outRight);
    }
    return produced;
}

}  // namespace live
