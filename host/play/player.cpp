#include "player.h"

#include <fmt/core.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <ostream>
#include <system_error>
#include <thread>

#include "audio_output.h"
#include "callback_watch.h"
#include "frame_ring.h"
#include "host/loader/console_host_services.h"
#include "host/output/output_target.h"
#include "live/resampler.h"
#include "live_notes.h"
#include "midi_input.h"
#include "recording_writer.h"
#include "render_thread.h"
#include "status_line.h"
#include "terminal.h"

namespace host::play {
namespace {

constexpr double kSongAheadSeconds = 0.1;
constexpr double kLiveAheadSeconds = 0.02;
// Without an end of its own, live input plays until stopped.
constexpr int64_t kEndless = int64_t{1} << 62;
constexpr auto kDisplayInterval = std::chrono::milliseconds(50);
// What was heard may wait this long for the recording's file (a slow disk, a slow reader
// of a FIFO) before the recording fails; a file that takes nothing for as long is given up.
constexpr double kRecordingLeewaySeconds = 2.0;

// The file --record writes, through the same output rules as render: a file under a
// temporary name until playback ends well, so an interrupted or failed playback leaves
// an existing file as it was; a device or FIFO in place.
class Recording : public RecordingWriter::File {
public:
    // gain multiplies the samples on their way into the file, rounded as render rounds.
    Recording(const std::filesystem::path& target, AudioFormat format, double gain)
        : target_(target.string()),
          writer_(target_.Open(), target_.Name(), format, AudioFileWriter::kUnknownLength, gain) {}
    void Write(const float* left, const float* right, int32_t count) override {
        writer_.Write(left, right, count);
    }
    AudioStatistics Keep() override {
        writer_.Close();
        target_.Commit();
        return writer_.Statistics();
    }

private:
    OutputTarget target_;  // removes the temporary file unless kept
    AudioFileWriter writer_;
};

// The step a seek key leads to, from the step now heard.
int64_t SeekTarget(const SongPlayback& song, int64_t heard, int step) {
    const SongPlace place = song.PlaceAt(heard);
    const int64_t target = std::max<int64_t>(place.step + step, 0);
    return song.StepStartRow(target);
}

}  // namespace

PlayerSummary Play(Song song, const PlayerOptions& options, std::ostream& messages) {
    SongPlayback::Options songOptions = options.song;
    std::optional<LiveTarget> target;
    if (options.midiTo) {
        target = PrepareLiveTarget(song, *options.midiTo);
        songOptions.allTracks = target->machine;
        if (!songOptions.playback.totalSamples) songOptions.playback.totalSamples = kEndless;
    }

    // Before the audio output: on JACK both go by machine-host, and the one that comes
    // second is renamed, while the MIDI port's name is the one shown.
    MidiQueue midiQueue;
    std::unique_ptr<MidiInput> midi;
    std::unique_ptr<LiveNotes> live;
    if (target) {
        midi = std::make_unique<MidiInput>(options.midiApi, options.midiIn, midiQueue);
        live = std::make_unique<LiveNotes>(midiQueue, *target);
        messages << "MIDI from " << midi->Description() << " plays '" << *options.midiTo << "'\n";
    }

    PortAudioSession audio;
    const OutputDevice device = ChooseOutputDevice(audio, options.device);
    const double songRate = static_cast<double>(kSampleRate);
    const bool resampled = !AudioOutput::SupportsRate(device, songRate);
    const double rate = resampled ? device.defaultRate : songRate;
    std::unique_ptr<live::Resampler> resampler;
    if (resampled) {
        resampler = std::make_unique<live::Resampler>();
        if (!resampler->Open(songRate, rate, static_cast<size_t>(song.blockSize))) {
            throw AudioOutputError(
                fmt::format("cannot convert to {} Hz for '{}'", rate, device.name));
        }
    }

    const double aheadSeconds =
        options.aheadSeconds.value_or(target ? kLiveAheadSeconds : kSongAheadSeconds);
    const auto aheadFrames = static_cast<size_t>(std::ceil(aheadSeconds * rate));
    const size_t blockFrames = resampler
                                   ? resampler->OutputCapacity(static_cast<size_t>(song.blockSize))
                                   : static_cast<size_t>(song.blockSize);
    FrameRing ring(aheadFrames + 2 * blockFrames);
    OutputState state;

    ConsoleHostServices services(messages);
    SongPlayback playback(song, songOptions, &services);

    const double gain = options.gain;
    std::unique_ptr<RecordingWriter> recording;
    if (options.record) {
        recording = std::make_unique<RecordingWriter>(
            std::make_unique<Recording>(*options.record, options.recordFormat, gain),
            options.record->string(), static_cast<size_t>(kRecordingLeewaySeconds * songRate),
            std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(kRecordingLeewaySeconds)));
    }

    RenderThread::Options renderOptions;
    renderOptions.aheadFrames = aheadFrames;
    renderOptions.outputRate = rate;
    renderOptions.delayPerRender = options.renderDelay;
    renderOptions.gain = gain;
    RenderThread::BeforeRender before;
    if (live) before = [&live](SongPlayback& s) { live->Deliver(s); };
    Recorder recorder;
    if (recording) {
        recorder = [&recording](const float* l, const float* r, int32_t n) {
            recording->Push(l, r, n);
        };
    }

    AudioOutput output(audio, device, rate, ring, state);
    RenderThread renderer(playback, ring, state, renderOptions, resampler.get(), before, recorder);
    renderer.Start();
    output.Start();
    // Every wait below for the callback also gives up once the device has gone quiet.
    CallbackWatch watch(state, CallbackWatch::PatienceFor(output.DeviceLatency()));
    bool lost = false;

    std::unique_ptr<Terminal> terminal;
    if (Terminal::Interactive()) terminal = std::make_unique<Terminal>();
    const double total = songOptions.playback.totalSamples == kEndless
                             ? -1.0
                             : static_cast<double>(playback.TotalSamples()) / songRate;
    bool quit = false;
    while (!quit && !(options.stopRequested && options.stopRequested()) && !renderer.Failure()) {
        if (state.finished.load() && ring.ConsumedFrames() == ring.WrittenFrames()) break;
        if (watch.Lost()) {
            lost = true;
            break;
        }
        if (!terminal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (const std::optional<Key> key = terminal->ReadKey(kDisplayInterval)) {
            const int64_t now = renderer.HeardSample();
            switch (*key) {
                case Key::kPause: state.paused.store(!state.paused.load()); break;
                case Key::kQuit: quit = true; break;
                case Key::kSeekBack: renderer.RequestSeek(SeekTarget(playback, now, -1)); break;
                case Key::kSeekForward: renderer.RequestSeek(SeekTarget(playback, now, 1)); break;
            }
        }
        const int64_t heard = renderer.HeardSample();
        PlayerStatus status;
        status.place = playback.PlaceAt(heard);
        status.stepCount = playback.StepCount();
        status.elapsedSeconds = static_cast<double>(heard) / songRate;
        status.totalSeconds = total;
        status.peak = state.TakePeak();
        status.paused = state.paused.load();
        terminal->Show(StatusLine(status));
    }
    const double silentSeconds = watch.SilentSeconds();
    if (lost) {
        output.Abandon();
    } else {
        lost = !output.Stop(watch.Patience());
    }
    renderer.Stop();
    if (terminal) terminal->Finish();
    if (const std::exception_ptr failure = renderer.Failure()) std::rethrow_exception(failure);

    PlayerSummary summary;
    summary.device = device.name + " (" + device.hostApi + ")";
    summary.rate = rate;
    summary.resampled = resampled;
    summary.playedSeconds = static_cast<double>(ring.ConsumedFrames()) / rate;
    summary.aheadSeconds = static_cast<double>(aheadFrames) / rate;
    summary.deviceLatencySeconds = output.DeviceLatency();
    summary.underruns = state.underruns.load();
    summary.missingFrames = state.missingFrames.load();
    summary.midiMessages = live ? live->Messages() : 0;
    if (recording) {
        try {
            summary.recorded = recording->Keep();
        } catch (const RecordingError& error) {
            summary.recordingFailure = error.what();
        }
    }
    if (lost) {
        // What was heard until the device went quiet is kept.
        std::string message = fmt::format(
            "lost the audio output '{}': it asked for no sound for {:.1f} s", device.name,
            std::max(silentSeconds, std::chrono::duration<double>(watch.Patience()).count()));
        if (summary.recorded) {
            message += fmt::format("; the {:.2f} s heard until then are recorded in '{}'",
                                   static_cast<double>(summary.recorded->frames) / songRate,
                                   options.record->string());
        } else if (summary.recordingFailure) {
            message += "; " + *summary.recordingFailure;
        }
        throw AudioOutputError(message);
    }
    return summary;
}

}  // namespace host::play
