#include "render_thread.h"

#include <algorithm>
#include <cmath>

namespace host::play {
namespace {

// Every frame between the renderer and the recorder lies in the ring or is one Render
// call away from it, at the songs' rate.
size_t FramesOnTheirWay(const FrameRing& ring, double outputRate, size_t blockFrames) {
    const auto songFrames =
        static_cast<size_t>(std::ceil(static_cast<double>(ring.CapacityFrames()) *
                                      static_cast<double>(kSampleRate) / outputRate));
    return songFrames + 4 * blockFrames;
}

}  // namespace

RenderThread::RenderThread(SongPlayback& song, FrameRing& ring, OutputState& state, Options options,
                           live::Resampler* resampler, BeforeRender before, Recorder recorder)
    : song_(song),
      ring_(ring),
      state_(state),
      options_(options),
      gain_(options.gain),
      resampling_(resampler, static_cast<size_t>(song.GetSong().blockSize)),
      before_(std::move(before)),
      tap_(std::move(recorder), FramesOnTheirWay(ring, options.outputRate,
                                                 static_cast<size_t>(song.GetSong().blockSize))),
      left_(static_cast<size_t>(song.GetSong().blockSize)),
      right_(left_.size()),
      interleaved_(resampling_.ChunkFrames() * FrameRing::kChannels) {
    options_.aheadFrames =
        std::min(options_.aheadFrames, ring.CapacityFrames() - resampling_.ChunkFrames());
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
    seek_.Request(row);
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
    if (!seek_.Due(ring_)) return;
    // The recorder learns what the last seek skipped before the next one discards more.
    DeliverHeard();
    const int64_t row = seek_.Take(ring_, state_);
    if (row >= 0) song_.SeekToRow(row);
}

bool RenderThread::RenderOnce() {
    if (before_) before_(song_);
    const uint64_t before = song_.Generation();
    const int64_t start = song_.Position();
    const int32_t count = song_.RenderNext(left_.data(), right_.data());
    if (song_.Generation() != generation_) {
        // A new stretch of the song begins with these frames: after a seek where this
        // call started, after a loop (made within the call) where the loop starts.
        const bool looped = song_.Generation() != before;
        generation_ = song_.Generation();
        markSample_.store(looped ? song_.LoopStartSample() : start, std::memory_order_release);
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
    const bool recorded = song && tap_.Records();
    if (recorded) {
        // What the callback took so far leaves first, so that what waits never exceeds
        // the ring and the block on its way into it.
        DeliverHeard();
        tap_.Keep(left_.data(), right_.data(), frames);
    }
    gain_.ToFullScale(left_.data(), frames);
    gain_.ToFullScale(right_.data(), frames);
    if (const float volume = volume_.load(std::memory_order_relaxed); volume != 1.0f) {
        for (size_t i = 0; i < frames; ++i) {
            left_[i] *= volume;
            right_[i] *= volume;
        }
    }
    const DeviceResampling::Frames out = resampling_.Convert(left_.data(), right_.data(), frames);
    for (size_t i = 0; i < out.count; ++i) {
        interleaved_[i * FrameRing::kChannels] = out.left[i];
        interleaved_[i * FrameRing::kChannels + 1] = out.right[i];
    }
    ring_.Write(interleaved_.data(), out.count);
    if (recorded) tap_.Sent(ringStart, out.count);
}

void RenderThread::DeliverHeard() {
    if (!tap_.Records()) return;
    const uint64_t consumed = ring_.ConsumedFrames();
    tap_.Deliver(consumed, seek_.Unheard(ring_, consumed));
}

void RenderThread::Flush() {
    if (!resampling_.Resamples()) return;
    // Silence after the end brings out the last frames the converter holds back.
    const size_t silence = resampling_.SilenceToFlush();
    for (size_t done = 0; done < silence + left_.size();) {
        while (ring_.FreeFrames() < resampling_.ChunkFrames()) {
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
        if (ahead >= options_.aheadFrames || ring_.FreeFrames() < resampling_.ChunkFrames()) {
            // After a seek the callback stays silent until the old frames are gone and
            // the new ones fill the ring as far as before.
            if (seek_.Settled(ring_) && ahead >= options_.aheadFrames) {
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
