/*
 * Finds a PortAudio output device and plays the ring's frames through it. A PortAudioSession must
 * exist first, which is why listing, choosing and opening take one as a parameter. The usual path
 * is ChooseOutputDevice, then an AudioOutput built on the result, then Start; from there PortAudio
 * calls StreamCallback, which hands the ring and the shared OutputState to FillFromRing. Setup
 * failures are thrown as AudioOutputError, while stopping and closing ignore PortAudio's results.
 */
#include "audio_output.h"

#include <portaudio.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>

#include "silenced_standard_error.h"

namespace host::play {
namespace {

constexpr int kChannels = static_cast<int>(FrameRing::kChannels);

std::string Lowercase(std::string text) {
    // Taking each character as unsigned char keeps std::tolower defined for bytes above 127, which
    // a char may hold as negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void Check(PaError error, const char* what) {
    if (error != paNoError) {
        throw AudioOutputError(std::string(what) + ": " + Pa_GetErrorText(error));
    }
}

// ring and state, as a pair.
template <typename Data>
int StreamCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* data) {
    // data is the address of the AudioOutput's callbackData_. The type is a template parameter
    // because CallbackData is private to AudioOutput and cannot be named here.
    Data& link = *static_cast<Data*>(data);
    FillFromRing(link.ring, link.state, static_cast<float*>(output), frames);
    // The stream goes on even when the ring ran dry, since FillFromRing has filled the gap with
    // silence.
    return paContinue;
}

PaStreamParameters StereoFloat(const OutputDevice& device) {
    PaStreamParameters parameters = {};
    parameters.device = device.index;
    parameters.channelCount = kChannels;
    parameters.sampleFormat = paFloat32;
    // This is only a request; DeviceLatency reports what the open stream really has.
    parameters.suggestedLatency = device.lowLatency;
    return parameters;
}

std::string DeviceChoices(const std::vector<OutputDevice>& devices) {
    std::string choices;
    for (const OutputDevice& device : devices) {
        choices += choices.empty() ? "" : ", ";
        choices += "'" + device.name + "'";
    }
    return choices.empty() ? "none" : choices;
}

}  // namespace

PortAudioSession::PortAudioSession() {
    PaError error;
    {
        // The silence ends with this block, before Check can throw.
        SilencedStandardError quiet;
        error = Pa_Initialize();
    }
    Check(error, "cannot start the audio system");
}

// Pairs with a successful Pa_Initialize: when the constructor throws, this destructor does not
// run.
PortAudioSession::~PortAudioSession() { Pa_Terminate(); }

std::vector<OutputDevice> ListOutputDevices(const PortAudioSession&) {
    std::vector<OutputDevice> devices;
    const PaDeviceIndex defaultOutput = Pa_GetDefaultOutputDevice();
    // PortAudio reports a failed count as a negative number, so the loop is skipped and the list
    // stays empty. A missing default output is negative too and marks no device.
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        // Devices without two output channels are left out, so the indexes in the list can have
        // gaps.
        if (!info || info->maxOutputChannels < kChannels) continue;
        OutputDevice device;
        device.index = index;
        device.name = info->name;
        device.hostApi = Pa_GetHostApiInfo(info->hostApi)->name;
        device.channels = info->maxOutputChannels;
        device.defaultRate = info->defaultSampleRate;
        device.lowLatency = info->defaultLowOutputLatency;
        device.isDefault = index == defaultOutput;
        devices.push_back(device);
    }
    return devices;
}

OutputDevice ChooseOutputDevice(const PortAudioSession& session,
                                const std::optional<std::string>& name) {
    const std::vector<OutputDevice> devices = ListOutputDevices(session);
    if (!name) {
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [](const OutputDevice& d) { return d.isDefault; });
        if (found == devices.end()) {
            throw AudioOutputError("no default audio output with two channels; devices: " +
                                   DeviceChoices(devices));
        }
        return *found;
    }
    for (const OutputDevice& device : devices) {
        // An exact match returns at once, so a device whose full name is also part of another's
        // can still be chosen.
        if (device.name == *name) return device;
    }
    std::vector<OutputDevice> containing;
    for (const OutputDevice& device : devices) {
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
        // The index is tried last, so a number found in a name chooses by name: "1" picks a sole
        // "Output 1" before the device with index 1.
        if (std::to_string(device.index) == *name) return device;
    }
    throw AudioOutputError("no audio output '" + *name + "'; devices: " + DeviceChoices(devices));
}

bool AudioOutput::SupportsRate(const OutputDevice& device, double rate) {
    const PaStreamParameters parameters = StereoFloat(device);
    return Pa_IsFormatSupported(nullptr, &parameters, rate) == paFormatIsSupported;
}

AudioOutput::AudioOutput(const PortAudioSession&, const OutputDevice& device, double rate,
                         FrameRing& ring, OutputState& state)
    : rate_(rate), callbackData_{ring, state} {
    // PortAudio keeps the address of callbackData_, so this object must stay in place while the
    // stream is open; deleting the copy operations ensures that. If opening fails, the destructor
    // does not run and there is no stream to close.
    const PaStreamParameters parameters = StereoFloat(device);
    PaStream* stream = nullptr;
    // Whatever buffer size suits the device: the ring decouples the callback from
    // the song's own block size.
    Check(Pa_OpenStream(&stream, nullptr, &parameters, rate, paFramesPerBufferUnspecified,
                        paClipOff | paDitherOff, StreamCallback<CallbackData>, &callbackData_),
          ("cannot open audio output '" + device.name + "'").c_str());
    stream_ = stream;
}

AudioOutput::~AudioOutput() {
    // Aborting drops the sound still queued in the device, where Stop lets it play out.
    if (started_) Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
}

void AudioOutput::Start() {
    Check(Pa_StartStream(stream_), "cannot start audio output");
    // Set only after a successful start, so Stop and the destructor do not halt a stream that
    // never ran.
    started_ = true;
}

void AudioOutput::Stop() {
    if (!started_) return;
    Pa_StopStream(stream_);
    started_ = false;
}

double AudioOutput::DeviceLatency() const {
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    return info ? info->outputLatency : 0.0;
}

}  // namespace host::play
