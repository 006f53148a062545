// The render thread's step from the songs' rate to the device's: through the resampler
// when the device runs at another rate, straight through when it does not.
#pragma once

#include <cstddef>
#include <vector>

namespace live {
class Resampler;
}

namespace host::play {

class DeviceResampling {
public:
    // resampler, when given, is open from the songs' rate to the device's for portions of
    // at most blockFrames frames, and is used by this alone.
    DeviceResampling(live::Resampler* resampler, size_t blockFrames);

    bool Resamples() const { return resampler_ != nullptr; }
    // The most frames one portion of blockFrames becomes at the device's rate.
    size_t ChunkFrames() const { return chunkFrames_; }

    struct Frames {
        const float* left;
        const float* right;
        size_t count;
    };
    // frames frames at the songs' rate, as the device takes them: the input itself, or
    // what the resampler makes ready of it (valid until the next call).
    Frames Convert(const float* left, const float* right, size_t frames);

    // Frames of silence after the song's end that bring out everything the resampler
    // still holds back; 0 without one.
    size_t SilenceToFlush() const;

private:
    live::Resampler* resampler_;
    size_t chunkFrames_;
    std::vector<float> outLeft_, outRight_;
};

}  // namespace host::play
