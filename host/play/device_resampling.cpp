/*
 * Hands rendered blocks on untouched when there is no resampler, and otherwise converts them into
 * two buffers sized once at construction, which Convert never grows.
 */
#include "device_resampling.h"

#include <cmath>

#include "live/resampler.h"

namespace host::play {

DeviceResampling::DeviceResampling(live::Resampler* resampler, size_t blockFrames)
    : resampler_(resampler),
      chunkFrames_(resampler ? resampler->OutputCapacity(blockFrames) : blockFrames) {
    if (resampler_) {
        outLeft_.resize(chunkFrames_);
        outRight_.resize(chunkFrames_);
    }
}

DeviceResampling::Frames DeviceResampling::Convert(const float* left, const float* right,
                                                   size_t frames) {
    if (!resampler_) return {left, right, frames};
    const size_t ready =
        resampler_->Process(left, right, frames, outLeft_.data(), outRight_.data());
    return {outLeft_.data(), outRight_.data(), ready};
}

size_t DeviceResampling::SilenceToFlush() const {
    if (!resampler_) return 0;
    // Rounded up, because a fraction of a frame too little would leave the end of the tail inside:
    // 10.2 frames become 11.
    return static_cast<size_t>(
        std::ceil(static_cast<double>(resampler_->HeldBack()) / resampler_->Ratio()));
}

}  // namespace host::play
