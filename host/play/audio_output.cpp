/*
 * Finds an output device through PortAudio, opens a float stream on it and feeds that stream from
 * the ring. A session has to exist before devices are listed or a stream is opened, and has to
 * outlive the stream, which keeps a reference to it. Start and Stop run on the caller's side while
 * the callback runs on PortAudio's; the two share a heap block with two atomic flags. When a
 * device stops answering, Abandon cuts the callback off from the ring and keeps both destructors
 * from calling PortAudio.
 */
#include "audio_output.h"

#include <pa_jack.h>
#include <portaudio.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <future>
#include <thread>

#include "client_name.h"
#include "silenced_standard_error.h"

namespace host::play {
namespace {

constexpr int kChannels = static_cast<int>(FrameRing::kChannels);

std::string Lowercase(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void Check(PaError error, const char* what) {
    if (error != paNoError) {
        throw AudioOutputError(std::string(what) + ": " + Pa_GetErrorText(error));
    }
}

// ring and state, with the flags that let the player detach the callback from them.
template <typename Data>
int StreamCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* data) {
    // The type is a template parameter because CallbackData is private to AudioOutput: the
    // constructor, as a member, can name it when it instantiates this callback.
    Data& link = *static_cast<Data*>(data);
    // Sequentially consistent, against Abandon's detached then inside: either this call
    // sees detached, or Abandon sees it inside and waits for it to end.
    link.inside.store(true);
    if (link.detached.load()) {
        // PortAudio does not clear the buffer, so silence has to be written. Samples are
        // interleaved: 256 stereo frames are 512 floats.
        std::fill_n(static_cast<float*>(output), frames * FrameRing::kChannels, 0.0f);
    } else {
        FillFromRing(link.ring, link.state, static_cast<float*>(output), frames);
    }
    // Has to come after the last use of ring and state: once Abandon reads false here, it returns
    // and their owner may destroy them.
    link.inside.store(false);
    return paContinue;
}

PaStreamParameters StereoFloat(const OutputDevice& device) {
    PaStreamParameters parameters = {};
    parameters.device = device.index;
    parameters.channelCount = kChannels;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = device.lowLatency;
    return parameters;
}

std::string DeviceChoices(const std::vector<OutputDevice>& devices) {
    std::string choices;
    for (const OutputDevice& device : devices) {
        choices += choices.empty() ? "" : ", ";
        choices += "'" + device.name + "'";
    }
    return choices;
}

}  // namespace

PortAudioSession::PortAudioSession() {
    // JACK would show PortAudio's own name otherwise; it takes effect only before
    // Pa_Initialize.
    PaJack_SetClientName(kClientName);
    PaError error;
    {
        // The block ends the silencing right after Pa_Initialize, before Check can throw.
        SilencedStandardError quiet;
        error = Pa_Initialize();
    }
    Check(error, "cannot start the audio system");
}

PortAudioSession::~PortAudioSession() {
    if (!abandoned_) Pa_Terminate();
}

std::string MissingOutputsReason(const PortAudioSession&) {
    // PortAudio offers JACK only while a server runs.
    return Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0
               ? "no JACK server running and no sound card found"
               : "no sound card found and no JACK client with two inputs";
}

std::vector<OutputDevice> ListOutputDevices(const PortAudioSession&) {
    std::vector<OutputDevice> devices;
    const PaDeviceIndex defaultOutput = Pa_GetDefaultOutputDevice();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        // Skipped devices leave gaps, so a device's place in the list can differ from its index:
        // if device 0 has inputs only, the first entry may carry index 1.
        if (!info || info->maxOutputChannels < kChannels) continue;
        OutputDevice device;
        device.index = index;
        device.name = info->name;
        device.hostApi = Pa_GetHostApiInfo(info->hostApi)->name;
        device.channels = info->maxOutputChannels;
        device.defaultRate = info->defaultSampleRate;
        device.lowLatency = info->defaultLowOutputLatency;
        // When the default has fewer than two channels, or there is none, no entry is marked and
        // ChooseOutputDevice throws if no name was given.
        device.isDefault = index == defaultOutput;
        devices.push_back(device);
    }
    return devices;
}

OutputDevice ChooseOutputDevice(const PortAudioSession& session,
                                const std::optional<std::string>& name) {
    const std::vector<OutputDevice> devices = ListOutputDevices(session);
    if (devices.empty()) {
        throw AudioOutputError("no audio output: " + MissingOutputsReason(session) +
                               "; start a JACK server (e.g. jackd -d alsa) or connect a sound "
                               "card, then see machine-host devices");
    }
    if (!name) {
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [](const OutputDevice& d) { return d.isDefault; });
        if (found == devices.end()) {
            throw AudioOutputError(
                "no default audio output with two channels; pick one with --device NAME: " +
                DeviceChoices(devices));
        }
        return *found;
    }
    // Exact names go first, so that "USB" picks the device of that name even when "USB 2" contains
    // it too.
    for (const OutputDevice& device : devices) {
        if (device.name == *name) return device;
    }
    std::vector<OutputDevice> containing;
    for (const OutputDevice& device : devices) {
        // A name made of digits is tried as text before it is tried as an index: "1" picks "Card
        // 1" at index 4 if no other name contains a 1. An empty name is contained in every name,
        // so it picks a device only when the list has just one.
        if (Lowercase(device.name).find(Lowercase(*name)) != std::string::npos) {
            containing.push_back(device);
        }
    }
    if (containing.size() == 1) return containing.front();
    if (containing.size() > 1) {
        throw AudioOutputError("several audio outputs match '" + *name +
                               "': " + DeviceChoices(containing));
    }
    for (const OutputDevice& device : devices) {
        if (std::to_string(device.index) == *name) return device;
    }
    throw AudioOutputError("no audio output '" + *name + "'; devices: " + DeviceChoices(devices) +
                           " (see machine-host devices)");
}

bool AudioOutput::SupportsRate(const OutputDevice& device, double rate) {
    // The null argument stands for the input side: only playback is asked about.
    const PaStreamParameters parameters = StereoFloat(device);
    return Pa_IsFormatSupported(nullptr, &parameters, rate) == paFormatIsSupported;
}

AudioOutput::AudioOutput(PortAudioSession& session, const OutputDevice& device, double rate,
                         FrameRing& ring, OutputState& state)
    : session_(session), rate_(rate), callbackData_(std::make_unique<CallbackData>(ring, state)) {
    // If opening fails, the exception leaves the constructor, so the destructor does not run and
    // no close is tried on a stream that was never opened; callbackData_ is still freed as a
    // finished member.
    const PaStreamParameters parameters = StereoFloat(device);
    PaStream* stream = nullptr;
    // Whatever buffer size suits the device: the ring decouples the callback from
    // the song's own block size.
    Check(Pa_OpenStream(&stream, nullptr, &parameters, rate, paFramesPerBufferUnspecified,
                        paClipOff | paDitherOff, StreamCallback<CallbackData>, callbackData_.get()),
          ("cannot open audio output '" + device.name + "'").c_str());
    stream_ = stream;
}

AudioOutput::~AudioOutput() {
    if (abandoned_) return;
    // Abort drops what is still buffered, where Stop plays it out. The callback data is a member,
    // freed after this body and so after the stream is closed.
    if (started_) Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
}

void AudioOutput::Start() {
    Check(Pa_StartStream(stream_), "cannot start audio output");
    started_ = true;
}

bool AudioOutput::Stop(std::chrono::nanoseconds patience) {
    // A stream that was not started, or is already stopped, counts as success; an abandoned one
    // keeps returning false.
    if (!started_ || abandoned_) return !abandoned_;
    // On a thread of its own, so that a stop that never returns holds up nobody; that
    // thread is then left waiting inside PortAudio until the program ends.
    std::promise<void> stopped;
    std::future<void> done = stopped.get_future();
    // The thread owns copies of all it uses, the stream pointer and the promise, and not this
    // object, which may be destroyed while the thread still waits.
    std::thread stopper([stream = stream_, stopped = std::move(stopped)]() mutable {
        Pa_StopStream(stream);
        stopped.set_value();
    });
    if (done.wait_for(patience) != std::future_status::ready) {
        // Destroying a joinable std::thread would end the program, so it is detached before the
        // return. The future of a promise, unlike that of std::async, does not block when
        // destroyed.
        stopper.detach();
        Abandon();
        return false;
    }
    stopper.join();
    // The destructor then goes straight to closing, without an abort.
    started_ = false;
    return true;
}

void AudioOutput::Abandon() {
    if (abandoned_) return;
    abandoned_ = true;
    // Tells the session to skip Pa_Terminate, which would close this stream as well.
    session_.StreamAbandoned();
    CallbackData& link = *callbackData_;
    link.detached.store(true);
    // A call under way ends soon: the callback never waits.
    while (link.inside.load()) std::this_thread::yield();
    // The stream keeps its pointer to the data, and may still use it.
    static_cast<void>(callbackData_.release());
}

double AudioOutput::DeviceLatency() const {
    // PortAudio returns null for a stream it cannot describe; the latency then counts as zero.
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    return info ? info->outputLatency : 0.0;
}

}  // namespace host::play
