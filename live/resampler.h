// Stereo sample-rate conversion at a fixed ratio, frame by frame, for real-time streams:
// zita-resampler's polyphase filter. Everything is allocated when the resampler is
// opened; Process neither allocates nor locks, so it may run on an audio thread.
//
// The output is in time with the input: an impulse at input frame i peaks at output
// frame i * Ratio(). To compute an output frame the filter needs a few input frames
// after it, so the output runs up to HeldBack() frames short of its due count; that
// look-ahead is all the latency the conversion adds.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class Resampler;   // zita-resampler's, for ratios of two whole rates
class VResampler;  // zita-resampler's, for any other ratio

namespace live {

class Resampler {
public:
    Resampler();
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Prepares conversion from inputRate to outputRate, in portions of at most
    // largestPortion frames per filter pass (Process takes any count). False when the
    // ratio is beyond the filter's range (then Process must not be called).
    bool Open(double inputRate, double outputRate, size_t largestPortion);

    // Converts count input frames and writes what becomes ready to the output buffers,
    // which must hold OutputCapacity(count) frames. Returns the frames written.
    size_t Process(const float* left, const float* right, size_t count, float* outLeft,
                   float* outRight);

    // Room the output buffers of Process need for count input frames.
    size_t OutputCapacity(size_t count) const;

    // The most output frames the converter holds back behind its input at any moment:
    // after n input frames it has written at least n * Ratio() - HeldBack() frames, and
    // at most n * Ratio() + 1.
    size_t HeldBack() const { return heldBack_; }

    double Ratio() const { return ratio_; }

private:
    template <typename Engine>
    size_t Convert(Engine& engine, size_t count);

    std::unique_ptr<::Resampler> whole_;
    std::unique_ptr<VResampler> any_;
    double ratio_ = 1.0;
    size_t heldBack_ = 0;
    size_t portion_ = 0;
    std::vector<float> in_, out_;  // interleaved, as the filter takes and gives them
};

}  // namespace live
