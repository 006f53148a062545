#include "render_thread.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "interface/contract.h"
#include "live/resampler.h"

namespace host::play {
namespace {

// The host's buffers run to ±32768; the device's full scale is ±1.0. The same exact
// power-of-two factor as the sound files use, so the device hears the file's samples.
constexpr float kHostToDeviceScale = 1.0f / machines::kFullScale;

}  // namespace

RenderThread::RenderThread(SongPlayback& song, FrameRing& ring, OutputState& state, Options options,
                           live::Resampler* resampler, BeforeRender before, RenderListener listener)
    : song_(song),
      ring_(ring),
      state_(state),
      options_(options),
      resampler_(resampler),
      before_(std::move(before)),
      listener_(std::move(listener)),
      left_(static_cast<size_t>(song.GetSong().blockSize)),
      right_(left_.size()) {
    chunkFrames_ = resampler ? resampler->OutputCapacity(left_.size()) : left_.size();
    outLeft_.resize(chunkFrames_);
    outRight_.resize(chunkFrames_);
    interleaved_.resize(chunkFrames_ * FrameRing::kChannels);
    options_.aheadFrames = std::min(options_.aheadFrames, ring.CapacityFrames() - chunkFrames_);
    if (listener_) {
        // Every frame between the renderer and the listener lies in the ring or is one
        // Render call away from it, at the songs' rate.
        const auto songFrames =
            static_cast<size_t>(std::ceil(static_cast<double>(ring.CapacityFrames()) *
                                          static_cast<double>(kSampleRate) / options_.outputRate));
        const size_t capacity = songFrames + 4 * left_.size();
        pendingLeft_.resize(capacity);
        pendingRight_.resize(capacity);
        pendingEnd_.resize(capacity);
        heardLeft_.resize(capacity);
        heardRight_.resize(capacity);
    }
    generation_ = song.Generation();
    MarkSegment();
}

RenderThread::~RenderThread() { Stop(); }

void RenderThread::Start() {
    try {
        FillAhead();
    } catch (...) {
        failure_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
        Finish();
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

void RenderThread::Stop() {
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
    try {
        DeliverHeard();
    } catch (...) {
        if (!failed_.load()) {
            failure_ = std::current_exception();
            failed_.store(true, std::memory_order_release);
        }
    }
}

void RenderThread::RequestSeek(int64_t row) {
    seekRow_.store(row, std::memory_order_release);
    // A seek back from the end plays on: the song is no longer over.
    state_.finished.store(false, std::memory_order_release);
}

std::exception_ptr RenderThread::Failure() const {
    return failed_.load(std::memory_order_acquire) ? failure_ : nullptr;
}

int64_t RenderThread::HeardSample() const {
    const uint64_t markFrame = markFrame_.load(std::memory_order_acquire);
    const int64_t markSample = markSample_.load(std::memory_order_acquire);
    const uint64_t consumed = ring_.ConsumedFrames();
    if (consumed <= markFrame) return markSample;
    const double frames = static_cast<double>(consumed - markFrame);
    return markSample +
           static_cast<int64_t>(frames * static_cast<double>(kSampleRate) / options_.outputRate);
}

void RenderThread::MarkSegment() {
    markSample_.store(song_.Position(), std::memory_order_release);
    markFrame_.store(ring_.WrittenFrames(), std::memory_order_release);
}

void RenderThread::Finish() { state_.finished.store(true, std::memory_order_release); }

void RenderThread::TakeSeek() {
    if (seekRow_.load(std::memory_order_acquire) < 0) return;
    // One discard at a time: the listener must learn what the last one skipped first.
    if (ring_.ConsumedFrames() < staleUntil_) return;
    DeliverHeard();
    const int64_t seek = seekRow_.exchange(-1, std::memory_order_acq_rel);
    if (seek < 0) return;
    state_.seeking.store(true, std::memory_order_release);
    ring_.DiscardWritten();
    staleUntil_ = ring_.WrittenFrames();
    song_.SeekToRow(seek);
}

bool RenderThread::RenderOnce() {
    if (before_) before_(song_);
    const uint64_t before = song_.Generation();
    const int64_t start = song_.Position();
    const int32_t count = song_.RenderNext(left_.data(), right_.data());
    if (song_.Generation() != generation_) {
        // A new stretch of the song begins with these frames: after a seek where this
        // call started, after a loop (made within the call) at the song's start.
        const bool looped = song_.Generation() != before;
        generation_ = song_.Generation();
        markSample_.store(looped ? 0 : start, std::memory_order_release);
        markFrame_.store(ring_.WrittenFrames(), std::memory_order_release);
    }
    if (count == 0) return false;
    Send(count, true);
    if (options_.delayPerRender.count() > 0) std::this_thread::sleep_for(options_.delayPerRender);
    return true;
}

void RenderThread::Send(int32_t count, bool song) {
    const size_t frames = static_cast<size_t>(count);
    const uint64_t ringStart = ring_.WrittenFrames();
    size_t firstPending = 0;
    if (listener_ && song) {
        // What the callback took so far leaves first, so that what waits never exceeds
        // the ring and the block on its way into it.
        DeliverHeard();
        firstPending = (pendingHead_ + pendingSize_) % pendingEnd_.size();
        Pend(frames);
    }
    if (options_.gain == 1.0) {
        for (size_t i = 0; i < frames; ++i) {
            left_[i] *= kHostToDeviceScale;
            right_[i] *= kHostToDeviceScale;
        }
    } else {
        // One rounding from the host's scale, as a sound file written with a gain has.
        const double scale = options_.gain * (1.0 / machines::kFullScale);
        for (size_t i = 0; i < frames; ++i) {
            left_[i] = static_cast<float>(left_[i] * scale);
            right_[i] = static_cast<float>(right_[i] * scale);
        }
    }
    const float* left = left_.data();
    const float* right = right_.data();
    size_t ready = frames;
    if (resampler_) {
        ready = resampler_->Process(left, right, frames, outLeft_.data(), outRight_.data());
        left = outLeft_.data();
        right = outRight_.data();
    }
    for (size_t i = 0; i < ready; ++i) {
        interleaved_[i * FrameRing::kChannels] = left[i];
        interleaved_[i * FrameRing::kChannels + 1] = right[i];
    }
    ring_.Write(interleaved_.data(), ready);
    if (listener_ && song) {
        // Each sample is heard once the callback has taken the ring up to here: one for
        // one at the songs' rate, in proportion when resampled.
        for (size_t i = 0; i < frames; ++i) {
            pendingEnd_[(firstPending + i) % pendingEnd_.size()] =
                ringStart + (i + 1) * ready / frames;
        }
    }
}

void RenderThread::Pend(size_t frames) {
    if (pendingSize_ + frames > pendingEnd_.size()) {
        throw std::logic_error("the recording fell behind the ring");  // cannot happen
    }
    for (size_t i = 0; i < frames; ++i) {
        const size_t slot = (pendingHead_ + pendingSize_) % pendingEnd_.size();
        pendingLeft_[slot] = left_[i];
        pendingRight_[slot] = right_[i];
        ++pendingSize_;
    }
}

void RenderThread::DeliverHeard() {
    if (!listener_) return;
    const uint64_t consumed = ring_.ConsumedFrames();
    // Frames the callback stepped over after the last seek went unheard; a callback
    // that was reading on as the seek came played them instead, and skipped nothing.
    const bool skipped =
        staleUntil_ > 0 && consumed >= staleUntil_ && ring_.SkippedTo() == staleUntil_;
    const uint64_t skippedFrom = ring_.SkippedFrom();
    size_t heard = 0;
    while (pendingSize_ > 0 && pendingEnd_[pendingHead_] <= consumed) {
        const uint64_t end = pendingEnd_[pendingHead_];
        if (!(skipped && end > skippedFrom && end <= staleUntil_)) {
            heardLeft_[heard] = pendingLeft_[pendingHead_];
            heardRight_[heard] = pendingRight_[pendingHead_];
            ++heard;
        }
        pendingHead_ = (pendingHead_ + 1) % pendingEnd_.size();
        --pendingSize_;
    }
    if (heard > 0) listener_(heardLeft_.data(), heardRight_.data(), static_cast<int32_t>(heard));
}

void RenderThread::Flush() {
    if (!resampler_) return;
    // Silence after the end brings out the last frames the converter holds back.
    const auto silence = static_cast<size_t>(
        std::ceil(static_cast<double>(resampler_->HeldBack()) / resampler_->Ratio()));
    for (size_t done = 0; done < silence + left_.size();) {
        while (ring_.FreeFrames() < chunkFrames_) {
            if (stop_.load(std::memory_order_acquire)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const size_t count = std::min(left_.size(), silence + left_.size() - done);
        std::fill_n(left_.begin(), count, 0.0f);
        std::fill_n(right_.begin(), count, 0.0f);
        Send(static_cast<int32_t>(count), false);
        done += count;
    }
}

void RenderThread::FillAhead() {
    while (!stop_.load(std::memory_order_acquire)) {
        TakeSeek();
        const size_t ahead = ring_.CapacityFrames() - ring_.FreeFrames();
        if (ahead >= options_.aheadFrames || ring_.FreeFrames() < chunkFrames_) {
            // After a seek the callback stays silent until the old frames are gone and
            // the new ones fill the ring as far as before.
            if (ring_.ConsumedFrames() >= staleUntil_ && ahead >= options_.aheadFrames) {
                state_.seeking.store(false, std::memory_order_release);
            }
            return;
        }
        if (!RenderOnce()) {
            state_.seeking.store(false, std::memory_order_release);
            Flush();
            Finish();
            return;
        }
    }
}

void RenderThread::Run() {
    // A quarter of the lead's duration between looks: the ring never drains below
    // three quarters of its target while the renderer keeps up.
    const auto nap = std::chrono::microseconds(static_cast<int64_t>(
        static_cast<double>(options_.aheadFrames) / options_.outputRate * 250000.0));
    const auto pause =
        std::clamp(nap, std::chrono::microseconds(200), std::chrono::microseconds(5000));
    try {
        while (!stop_.load(std::memory_order_acquire)) {
            if (!state_.finished.load(std::memory_order_acquire)) FillAhead();
            DeliverHeard();
            std::this_thread::sleep_for(pause);
        }
    } catch (...) {
        failure_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
        Finish();
    }
}

}  // namespace host::play
