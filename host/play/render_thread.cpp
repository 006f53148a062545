#include "render_thread.h"

#include <algorithm>

namespace host::play {
namespace {

// The host's buffers run to ±32768; the device's full scale is ±1.0. The same exact
// power-of-two factor as the sound files use, so the device hears the file's samples.
constexpr float kHostToDeviceScale = 1.0f / 32768.0f;

}  // namespace

RenderThread::RenderThread(SongPlayback& song, FrameRing& ring, OutputState& state,
                           Options options, BeforeRender before, RenderListener listener)
    : song_(song),
      ring_(ring),
      state_(state),
      options_(options),
      before_(std::move(before)),
      listener_(std::move(listener)),
      left_(static_cast<size_t>(song.GetSong().blockSize)),
      right_(left_.size()),
      interleaved_(left_.size() * FrameRing::kChannels) {
    options_.aheadFrames = std::min(options_.aheadFrames, ring.CapacityFrames() - left_.size());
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
    if (!state_.finished.load()) thread_ = std::thread([this] { Run(); });
}

void RenderThread::Stop() {
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
}

void RenderThread::RequestSeek(int64_t row) { seekRow_.store(row, std::memory_order_release); }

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

bool RenderThread::RenderOnce() {
    const int64_t seek = seekRow_.exchange(-1, std::memory_order_acq_rel);
    if (seek >= 0) {
        state_.seeking.store(true, std::memory_order_release);
        ring_.DiscardWritten();
        song_.SeekToRow(seek);
    }
    if (before_) before_(song_);
    const uint64_t generation = song_.Generation();
    const int64_t start = song_.Position();
    const int32_t count = song_.RenderNext(left_.data(), right_.data());
    if (song_.Generation() != generation_) {
        // A seek or a loop: the frames from here on are a new stretch of the song.
        generation_ = song_.Generation();
        markSample_.store(generation == generation_ ? start : 0, std::memory_order_release);
        markFrame_.store(ring_.WrittenFrames(), std::memory_order_release);
    }
    if (count == 0) return false;
    if (listener_) listener_(left_.data(), right_.data(), count);
    for (int32_t i = 0; i < count; ++i) {
        interleaved_[static_cast<size_t>(i) * 2] = left_[static_cast<size_t>(i)] * kHostToDeviceScale;
        interleaved_[static_cast<size_t>(i) * 2 + 1] =
            right_[static_cast<size_t>(i)] * kHostToDeviceScale;
    }
    ring_.Write(interleaved_.data(), static_cast<size_t>(count));
    if (options_.delayPerRender.count() > 0) std::this_thread::sleep_for(options_.delayPerRender);
    return true;
}

void RenderThread::FillAhead() {
    while (!stop_.load(std::memory_order_acquire)) {
        const size_t ahead = ring_.CapacityFrames() - ring_.FreeFrames();
        const bool seekWaiting = seekRow_.load(std::memory_order_acquire) >= 0;
        if (!seekWaiting && (ahead >= options_.aheadFrames || ring_.FreeFrames() < left_.size())) {
            state_.seeking.store(false, std::memory_order_release);
            return;
        }
        if (!RenderOnce()) {
            state_.seeking.store(false, std::memory_order_release);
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
    const auto pause = std::clamp(nap, std::chrono::microseconds(200), std::chrono::microseconds(5000));
    try {
        while (!stop_.load(std::memory_order_acquire) && !state_.finished.load()) {
            FillAhead();
            if (!state_.finished.load()) std::this_thread::sleep_for(pause);
        }
    } catch (...) {
        failure_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
        Finish();
    }
}

}  // namespace host::play
