#include "audio_output.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>

namespace host::play {
namespace {

constexpr int kChannels = static_cast<int>(FrameRing::kChannels);

std::string Lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Sends the process's standard error to /dev/null while it lives.
class SilencedStandardError {
public:
    SilencedStandardError() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    SilencedStandardError(const SilencedStandardError&) = delete;
    SilencedStandardError& operator=(const SilencedStandardError&) = delete;
    ~SilencedStandardError() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

void Check(PaError error, const char* what) {
    if (error != paNoError) {
        throw AudioOutputError(std::string(what) + ": " + Pa_GetErrorText(error));
    }
}

int StreamCallback(const void*, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
    static_cast<AudioOutput*>(self)->Fill(static_cast<float*>(output), frames);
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
    return choices.empty() ? "none" : choices;
}

}  // namespace

PortAudioSession::PortAudioSession() {
    PaError error;
    {
        SilencedStandardError quiet;
        error = Pa_Initialize();
    }
    Check(error, "cannot start the audio system");
}

PortAudioSession::~PortAudioSession() { Pa_Terminate(); }

std::vector<OutputDevice> ListOutputDevices(const PortAudioSession&) {
    std::vector<OutputDevice> devices;
    const PaDeviceIndex defaultOutput = Pa_GetDefaultOutputDevice();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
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
        if (std::to_string(device.index) == *name) return device;
    }
    throw AudioOutputError("no audio output '" + *name + "'; devices: " + DeviceChoices(devices));
}

float OutputState::TakePeak() { return std::bit_cast<float>(peakBits.exchange(0)); }

bool AudioOutput::SupportsRate(const OutputDevice& device, double rate) {
    const PaStreamParameters parameters = StereoFloat(device);
    return Pa_IsFormatSupported(nullptr, &parameters, rate) == paFormatIsSupported;
}

AudioOutput::AudioOutput(const PortAudioSession&, const OutputDevice& device, double rate,
                         FrameRing& ring, OutputState& state)
    : rate_(rate), ring_(ring), state_(state) {
    const PaStreamParameters parameters = StereoFloat(device);
    PaStream* stream = nullptr;
    // Whatever buffer size suits the device: the ring decouples the callback from
    // the song's own block size.
    Check(Pa_OpenStream(&stream, nullptr, &parameters, rate, paFramesPerBufferUnspecified,
                        paClipOff | paDitherOff, StreamCallback, this),
          ("cannot open audio output '" + device.name + "'").c_str());
    stream_ = stream;
}

AudioOutput::~AudioOutput() {
    if (started_) Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
}

void AudioOutput::Start() {
    Check(Pa_StartStream(stream_), "cannot start audio output");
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

void AudioOutput::Fill(float* output, unsigned long frames) {
    const size_t wanted = static_cast<size_t>(frames);
    size_t got = 0;
    if (state_.paused.load(std::memory_order_acquire)) {
        // A seek while paused must not leave the old position queued.
        ring_.SkipDiscarded();
    } else {
        got = ring_.Read(output, wanted);
    }
    std::fill(output + got * kChannels, output + wanted * kChannels, 0.0f);

    if (got < wanted && !state_.paused.load(std::memory_order_relaxed) &&
        !state_.seeking.load(std::memory_order_acquire) &&
        !(state_.finished.load(std::memory_order_acquire) &&
          ring_.ConsumedFrames() == ring_.WrittenFrames())) {
        state_.underruns.fetch_add(1, std::memory_order_relaxed);
        state_.missingFrames.fetch_add(wanted - got, std::memory_order_relaxed);
    }

    float peak = 0.0f;
    for (size_t i = 0; i < got * kChannels; ++i) {
        const float magnitude = output[i] < 0.0f ? -output[i] : output[i];
        if (magnitude > peak) peak = magnitude;
    }
    // Only the display competes, and it only ever resets to 0.
    uint32_t previous = state_.peakBits.load(std::memory_order_relaxed);
    while (std::bit_cast<float>(previous) < peak &&
           !state_.peakBits.compare_exchange_weak(previous, std::bit_cast<uint32_t>(peak),
                                                  std::memory_order_relaxed)) {
    }
}

}  // namespace host::play
