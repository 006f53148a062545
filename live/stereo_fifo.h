// A first-in first-out store of stereo frames with a capacity fixed at construction:
// the buffer between a machine's fixed blocks and the host's buffers of any length.
// One thread only; nothing allocates after construction.
#pragma once

#include <cstddef>
#include <vector>

namespace live {

class StereoFifo {
public:
    explicit StereoFifo(size_t capacity);

    size_t Size() const { return size_; }
    size_t Room() const { return left_.size() - size_; }

    // Appends count frames; false (and nothing appended) when they do not fit.
    bool Push(const float* left, const float* right, size_t count);
    // Appends count frames of silence; false when they do not fit.
    bool PushSilence(size_t count);
    // Takes min(count, Size()) frames into the buffers and returns how many.
    size_t Pop(float* left, float* right, size_t count);

private:
    std::vector<float> left_, right_;
    size_t head_ = 0;  // oldest frame
    size_t size_ = 0;
};

}  // namespace live
