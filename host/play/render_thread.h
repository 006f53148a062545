// The thread that renders the song ahead of the sound card: it makes the song's
// Render calls, turns the host's scale into the device's (OutputGain, then
// DeviceResampling), keeps the ring filled to a set number of frames ahead of the
// callback, takes up seeks (SeekControl) and hands what was heard to a recorder
// (RecordingTap).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "device_resampling.h"
#include "frame_ring.h"
#include "host/output/output_gain.h"
#include "interface/contract.h"
#include "output_state.h"
#include "recording_tap.h"
#include "seek_control.h"
#include "song_playback.h"

namespace host::play {

class RenderThread {
public:
    struct Options {
        // Frames kept in the ring ahead of the callback.
        size_t aheadFrames = 4096;
        // The device's frames per second.
        double outputRate = machines::kSampleRate;
        // Multiplies every sample on its way to the device (the recorder hears the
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
                 Recorder recorder = {});
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;
    ~RenderThread();

    // Fills the ring to its target on the calling thread, then starts the thread.
    void Start();
    // Ends the thread and hands the recorder the last of what was played; what the ring
    // still holds stays there. A recorder's exception shows in Failure().
    void Stop();

    // From another thread: play on from row. Taken up before the next Render call.
    void RequestSeek(int64_t row);
    // From another thread: multiplies what goes to the device from the next Render call
    // on, after the gain; the recorder still hears the samples as rendered.
    void SetVolume(float factor) { volume_.store(factor, std::memory_order_relaxed); }

    // Song sample being heard now (as far as the ring knows), for the display.
    int64_t HeardSample() const;
    // The exception that ended the thread early, if any; the thread then also marks
    // the output finished.
    std::exception_ptr Failure() const;

private:
    void Run();
    // Takes up a seek another thread asked for, once the last one's frames are heard.
    void TakeSeek();
    // Renders one Render call's worth into the ring; false at the song's end.
    bool RenderOnce();
    // Scales (and resamples) count frames of left_ and right_ into the ring; the song's
    // own frames are also kept for the recorder.
    void Send(int32_t count, bool song);
    // Hands the recorder what the callback has played since the last call.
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
    OutputGain gain_;
    DeviceResampling resampling_;
    BeforeRender before_;
    RecordingTap tap_;
    SeekControl seek_;
    std::vector<float> left_, right_;
    std::vector<float> interleaved_;  // the device's frames as the ring takes them
    uint64_t generation_ = 0;

    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Where the current stretch of song began: ring frame and song sample.
    std::atomic<uint64_t> markFrame_{0};
    std::atomic<int64_t> markSample_{0};
    std::atomic<bool> failed_{false};
    std::atomic<float> volume_{1.0f};
    std::exception_ptr failure_;
};

}  // namespace host::play
