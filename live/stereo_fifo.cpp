/*
 * Left and right samples sit in two rings that share one read index and one fill count, so the
 * channels stay in step. Pushing writes behind the newest frame, popping reads from head_, and
 * both wrap at the capacity.
 */
#include "stereo_fifo.h"

#include <algorithm>

namespace live {

StereoFifo::StereoFifo(size_t capacity) : left_(capacity), right_(capacity) {}

bool StereoFifo::Push(const float* left, const float* right, size_t count) {
    if (count > Room()) return false;
    const size_t capacity = left_.size();
    // The write position is derived, not stored: with capacity 8, head_ 6 and size_ 3 it is 9 % 8
    // = 1.
    size_t tail = (head_ + size_) % capacity;
    for (size_t i = 0; i < count; ++i) {
        left_[tail] = left[i];
        right_[tail] = right[i];
        if (++tail == capacity) tail = 0;
    }
    size_ += count;
    return true;
}

bool StereoFifo::PushSilence(size_t count) {
    if (count > Room()) return false;
    const size_t capacity = left_.size();
    size_t tail = (head_ + size_) % capacity;
    for (size_t i = 0; i < count; ++i) {
        left_[tail] = 0.0f;
        right_[tail] = 0.0f;
        if (++tail == capacity) tail = 0;
    }
    size_ += count;
    return true;
}

size_t StereoFifo::Pop(float* left, float* right, size_t count) {
    // Asking for more than is stored is allowed; the rest of the caller's buffers is left
    // untouched.
    count = std::min(count, size_);
    const size_t capacity = left_.size();
    for (size_t i = 0; i < count; ++i) {
        left[i] = left_[head_];
        right[i] = right_[head_];
        if (++head_ == capacity) head_ = 0;
    }
    size_ -= count;
    return count;
}

}  // namespace live
