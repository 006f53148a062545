// Stereo sample-rate conversion with libsoxr. Everything is allocated when the resampler
// is opened; Process neither allocates nor locks, so it may run on an audio thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct soxr;

namespace live {

class Resampler {
public:
    Resampler() = default;
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Prepares conversion from inputRate to outputRate for Process calls of at most
    // largestPortion frames. False when libsoxr refuses the rates (then Process must not
    // be called).
    bool Open(double inputRate, double outputRate, size_t largestPortion);

    // Converts count input frames and writes what becomes ready to the output buffers,
    // which must hold OutputCapacity(count) frames. Returns the frames written.
    size_t Process(const float* left, const float* right, size_t count, float* outLeft,
                   float* outRight);

    // Room the output buffers of Process need for count input frames.
    size_t OutputCapacity(size_t count) const;

    // The most output frames the converter holds back behind its input at any moment:
    // after n input frames it has written at least n * ratio - HeldBack() frames. Output
    // frames line up with input frames (no delay is added to the stream itself).
    size_t HeldBack() const { return heldBack_; }

    double Ratio() const { return ratio_; }

private:
    static soxr* Create(double inputRate, double outputRate);

    soxr* soxr_ = nullptr;
    double ratio_ = 1.0;
    size_t heldBack_ = 0;
    size_t discard_ = 0;  // output frames still due from the warm-up's silence
};

}  // namespace live
