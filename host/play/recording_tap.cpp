/*
 * Copies of the song's frames wait in circular buffers, each stamped with a ring position, until
 * the callback's count reaches that stamp. Every block goes through Keep and then Sent before
 * Deliver runs again, since Keep leaves the stamps stale and Sent fills in only the latest block.
 */
#include "recording_tap.h"

#include <stdexcept>

namespace host::play {

RecordingTap::RecordingTap(Recorder recorder, size_t capacity) : recorder_(std::move(recorder)) {
    if (!recorder_) return;
    keptLeft_.resize(capacity);
    keptRight_.resize(capacity);
    playedBy_.resize(capacity);
    heardLeft_.resize(capacity);
    heardRight_.resize(capacity);
}

void RecordingTap::Keep(const float* left, const float* right, size_t frames) {
    if (size_ + frames > playedBy_.size()) {
        throw std::logic_error("the recording fell behind the ring");  // cannot happen
    }
    lastFirst_ = (head_ + size_) % playedBy_.size();
    lastCount_ = frames;
    for (size_t i = 0; i < frames; ++i) {
        const size_t slot = (head_ + size_) % playedBy_.size();
        keptLeft_[slot] = left[i];
        keptRight_[slot] = right[i];
        ++size_;
    }
}

void RecordingTap::Sent(uint64_t ringStart, size_t deviceFrames) {
    for (size_t i = 0; i < lastCount_; ++i) {
        // Rounds down: four kept frames sent as eight from position 100 get 102, 104, 106 and 108.
        // The last stamp is where the block ends.
        playedBy_[(lastFirst_ + i) % playedBy_.size()] =
            ringStart + (i + 1) * deviceFrames / lastCount_;
    }
}

void RecordingTap::Deliver(uint64_t consumed, UnheardFrames unheard) {
    size_t heard = 0;
    // Stamps rise with age order, so the first unplayed frame ends the search.
    while (size_ > 0 && playedBy_[head_] <= consumed) {
        // Skipped frames still give up their slot below.
        if (!unheard.Contains(playedBy_[head_])) {
            heardLeft_[heard] = keptLeft_[head_];
            heardRight_[heard] = keptRight_[head_];
            ++heard;
        }
        head_ = (head_ + 1) % playedBy_.size();
        --size_;
    }
    if (heard > 0) recorder_(heardLeft_.data(), heardRight_.data(), static_cast<int32_t>(heard));
}

}  // namespace host::play
