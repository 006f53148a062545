// The thread that renders the song ahead of the sound card: it makes the song's
// Render calls, records what they produce when asked to, turns the host's scale
// into the device's (resampling when the device runs at another rate) and keeps the
// ring filled to a set number of frames ahead of the callback.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "audio_output.h"
#include "frame_ring.h"
#include "interface/contract.h"
#include "song_playback.h"

namespace live {
class Resampler;
}

namespace host::play {

// Hears what the callback played, in the host's scale as rendered, in order, a little
// after it played: what a seek skipped, and what the ring still held when playback
// stopped, is never heard. Called on the render thread, and a last time from Stop; may
// throw to end playback (e.g. a recording that cannot be written).
using RenderListener = std::function<void(const float* left, const float* right, int32_t count)>;

class RenderThread {
public:
    struct Options {
        // Frames kept in the ring ahead of the callback.
        size_t aheadFrames = 4096;
        // The device's frames per second.
        double outputRate = machines::kSampleRate;
        // Multiplies every sample on its way to the device (the listener hears the
        // samples as rendered); 1 leaves them untouched.
        double gain = 1.0;
        // Added after every Render call: lets a test make the renderer too slow.
        std::chrono::microseconds delayPerRender{0};
    };

    // Called on the render thread before every Render call, e.g. to deliver live notes.
    using BeforeRender = std::function<void(SongPlayback&)>;

    // resampler, when given, is open from the songs' rate to options.outputRate and
    // is used by the render thread alone.
    RenderThread(SongPlayback& song, FrameRing& ring, OutputState& state, Options options,
                 live::Resampler* resampler = nullptr, BeforeRender before = {},
                 RenderListener listener = {});
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;
    ~RenderThread();

    // Fills the ring to its target on the calling thread, then starts the thread.
    void Start();
    // Ends the thread and hands the listener the last of what was played; what the ring
    // still holds stays there. A listener's exception shows in Failure().
    void Stop();

    // From another thread: play on from row. Taken up before the next Render call.
    void RequestSeek(int64_t row);

    // Song sample being heard now (as far as the ring knows), for the display.
    int64_t HeardSample() const;
    // The exception that ended the thread early, if any; the thread then also marks
    // the output finished.
    std::exception_ptr Failure() const;

private:
    void Run();
    // Renders one Render call's worth into the ring; false at the song's end.
    // Takes up a seek the listener asked for.
    void TakeSeek();
    bool RenderOnce();
    // Scales (and resamples) count frames of left_ and right_ into the ring; the song's
    // own frames also wait there for the listener.
    void Send(int32_t count, bool song);
    // Keeps frames of left_ and right_ until the callback has played them.
    void Pend(size_t frames);
    // Hands the listener what the callback has played since the last call, leaving out
    // what a seek skipped.
    void DeliverHeard();
    // Pushes out what the resampler still holds back, at the song's end.
    void Flush();
    void FillAhead();
    void MarkSegment();
    void Finish();

    SongPlayback& song_;
    FrameRing& ring_;
    OutputState& state_;
    Options options_;
    live::Resampler* resampler_;
    BeforeRender before_;
    RenderListener listener_;
    std::vector<float> left_, right_;
    // The device's side: frames per Render call at most, and the interleaved copy.
    size_t chunkFrames_ = 0;
    std::vector<float> outLeft_, outRight_, interleaved_;
    uint64_t generation_ = 0;
    // Ring frames up to here were written before the last seek and go unheard.
    uint64_t staleUntil_ = 0;
    // The song's frames rendered but not yet played, oldest at pendingHead_, each with
    // the ring position by which it has been played; and the listener's buffers.
    std::vector<float> pendingLeft_, pendingRight_;
    std::vector<uint64_t> pendingEnd_;
    size_t pendingHead_ = 0;
    size_t pendingSize_ = 0;
    std::vector<float> heardLeft_, heardRight_;

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> seekRow_{-1};
    // Where the current stretch of song began: ring frame and song sample.
    std::atomic<uint64_t> markFrame_{0};
    std::atomic<int64_t> markSample_{0};
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_;
};

}  // namespace host::play
