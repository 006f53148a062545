// The sound card side of the player: PortAudio's output devices, and a stream whose
// callback does nothing but copy frames out of the ring. The callback never
// allocates, locks, logs or waits; what it has to tell (underruns, the peak) it
// leaves in atomics for the other threads to read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame_ring.h"
#include "output_state.h"

namespace host::play {

class AudioOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// PortAudio is usable while one of these exists.
class PortAudioSession {
public:
    // Throws AudioOutputError. The audio back ends' own chatter while they probe for
    // devices (ALSA's especially) is kept off the terminal.
    PortAudioSession();
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;
    // Ends PortAudio, unless a stream was abandoned: ending it would close that stream,
    // and closing waits for a device that is gone.
    ~PortAudioSession();

    // A stream of this session was left to itself (see AudioOutput::Abandon).
    void StreamAbandoned() { abandoned_ = true; }

private:
    bool abandoned_ = false;
};

struct OutputDevice {
    int index = 0;  // PortAudio's device index
    std::string name;
    std::string hostApi;  // "ALSA", "JACK Audio Connection Kit", ...
    int channels = 0;
    double defaultRate = 0.0;
    double lowLatency = 0.0;  // seconds
    bool isDefault = false;
};

std::vector<OutputDevice> ListOutputDevices(const PortAudioSession&);

// Why there is no output to list, e.g. "no JACK server running and no sound card found".
std::string MissingOutputsReason(const PortAudioSession&);

// The device name chooses: its exact name, else the one device whose name contains it
// (ignoring case), else its index; no name means the default output. Throws
// AudioOutputError naming the choices when none or several fit, and how to get one when
// there is none.
OutputDevice ChooseOutputDevice(const PortAudioSession&, const std::optional<std::string>& name);

class AudioOutput {
public:
    // Opens a stereo float stream on device at rate frames per second. Throws
    // AudioOutputError.
    AudioOutput(PortAudioSession& session, const OutputDevice& device, double rate, FrameRing& ring,
                OutputState& state);
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    ~AudioOutput();

    void Start();
    // Plays out what the device still holds and stops. PortAudio's stop waits for the
    // callback, which a device that is gone (a JACK server killed or stopped) never
    // calls again: after patience this gives up, abandons the stream and returns false.
    bool Stop(std::chrono::nanoseconds patience);
    // Leaves the stream of a device that stopped calling back to itself: PortAudio's
    // stop, abort and close would all wait for it, so none of them is called (not even
    // when the session ends), and the callback, should it ever come back, plays silence
    // without touching the ring or the state, which may be gone by then.
    void Abandon();

    double Rate() const { return rate_; }
    // Seconds from a frame leaving the ring to its sound, as the device reports it.
    double DeviceLatency() const;

    // Whether the device runs at rate, i.e. needs no resampling from it.
    static bool SupportsRate(const OutputDevice& device, double rate);

private:
    // What the callback works on, handed to it by PortAudio. inside is set while the
    // callback works; once detached is set, it works no more.
    struct CallbackData {
        FrameRing& ring;
        OutputState& state;
        std::atomic<bool> inside{false};
        std::atomic<bool> detached{false};
    };

    PortAudioSession& session_;
    void* stream_ = nullptr;  // PaStream
    double rate_;
    // Owned by the stream: left behind with it when abandoned.
    std::unique_ptr<CallbackData> callbackData_;
    bool started_ = false;
    bool abandoned_ = false;
};

}  // namespace host::play
