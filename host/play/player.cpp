#include "player.h"

#include <fmt/core.h>

#include <algorithm>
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
// The device's calls looked at before the buffer is judged against them.
constexpr uint64_t kCallsBeforeBufferWarning = 8;
// The volume keys: steps of this many decibels, within these bounds.
constexpr double kVolumeStepDecibels = 1.0;
constexpr double kLowestVolumeDecibels = -60.0;
constexpr double kHighestVolumeDecibels = 12.0;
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
    // Declared before the writer, which is built from its stream and name and is destroyed first.
    OutputTarget target_;  // removes the temporary file unless kept
    AudioFileWriter writer_;
};

// The ring must hold more than the device takes in one call, and a Render call's worth
// besides, or every call finds it short: said once the device has called a few times.
std::optional<std::string> BufferWarning(size_t aheadFrames, uint64_t largestCall,
                                         size_t blockFrames, double rate, bool asked) {
    if (aheadFrames >= largestCall + blockFrames) return std::nullopt;
    const auto milliseconds = [rate](double frames) { return frames / rate * 1000.0; };
    const double needed = milliseconds(static_cast<double>(largestCall + blockFrames));
    const double ahead = milliseconds(static_cast<double>(aheadFrames));
    return fmt::format(
        "machine-host: warning: {} is less than the device takes at once ({} frames, {:.1f} "
        "ms) and a block: expect underruns; --buffer {:.0f} or more keeps up",
        asked ? fmt::format("--buffer {:.1f} ms", ahead)
              : fmt::format("the {:.1f} ms rendered ahead", ahead),
        largestCall, milliseconds(static_cast<double>(largestCall)), std::ceil(needed));
}

// The step a seek key leads to, from the step now heard.
int64_t SeekTarget(const SongPlayback& song, int64_t heard, int step) {
    const SongPlace place = song.PlaceAt(heard);
    // Back from step 0 gives -1 and so replays step 0. There is no upper limit here: with four
    // steps of 16 rows, forward from step 3 asks for step 4, which is row 64, and the playback
    // clamps that to the song's length.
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
    const auto tell = [&terminal, &messages](const std::string& text) {
        if (terminal) {
            terminal->Print(text);
        } else {
            messages << text << '\n';
        }
    };
    double volumeDecibels = 0.0;
    std::optional<std::string> stepEntry;
    bool warnedOfBuffer = false;
    bool quit = false;
    while (!quit && !(options.stopRequested && options.stopRequested()) && !renderer.Failure()) {
        if (state.finished.load() && ring.ConsumedFrames() == ring.WrittenFrames()) break;
        if (watch.Lost()) {
            lost = true;
            break;
        }
        if (!warnedOfBuffer && state.callbacks.load() >= kCallsBeforeBufferWarning) {
            warnedOfBuffer = true;
            if (const auto warning =
                    BufferWarning(aheadFrames, state.largestCall.load(), blockFrames, rate,
                                  options.aheadSeconds.has_value())) {
                tell(*warning);
            }
        }
        if (!terminal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (const std::optional<KeyPress> key = terminal->ReadKey(kDisplayInterval)) {
            const int64_t now = renderer.HeardSample();
            switch (key->key) {
                case Key::kPause: state.paused.store(!state.paused.load()); break;
                case Key::kQuit: quit = true; break;
                case Key::kSeekBack: renderer.RequestSeek(SeekTarget(playback, now, -1)); break;
                case Key::kSeekForward: renderer.RequestSeek(SeekTarget(playback, now, 1)); break;
                case Key::kHelp: terminal->Print(KeyHelp(terminal->Width())); break;
                case Key::kVolumeUp:
                case Key::kVolumeDown:
                    volumeDecibels = std::clamp(
                        volumeDecibels + (key->key == Key::kVolumeUp ? kVolumeStepDecibels
                                                                     : -kVolumeStepDecibels),
                        kLowestVolumeDecibels, kHighestVolumeDecibels);
                    renderer.SetVolume(static_cast<float>(std::pow(10.0, volumeDecibels / 20.0)));
                    break;
                case Key::kDigit:
                    if (playback.StepCount() > 0 && (!stepEntry || stepEntry->size() < 9)) {
                        stepEntry = stepEntry.value_or("") + static_cast<char>('0' + key->digit);
                    }
                    break;
                case Key::kBackspace:
                    if (stepEntry) stepEntry->pop_back();
                    if (stepEntry && stepEntry->empty()) stepEntry.reset();
                    break;
                case Key::kEnter:
                    if (stepEntry) {
                        // Steps count from 1; beyond the last, the last.
                        const int64_t step =
                            std::clamp<int64_t>(std::stoll(*stepEntry), 1, playback.StepCount());
                        renderer.RequestSeek(playback.StepStartRow(step - 1));
                    }
                    stepEntry.reset();
                    break;
                case Key::kCancel: stepEntry.reset(); break;
            }
        }
        const int64_t heard = renderer.HeardSample();
        PlayerStatus status;
        status.place = playback.PlaceAt(heard);
        status.stepCount = playback.StepCount();
        status.songOver = heard >= song.LengthSamples();
        status.elapsedSeconds = static_cast<double>(heard) / songRate;
        status.totalSeconds = total;
        status.peak = state.TakePeak();
        status.paused = state.paused.load();
        status.volumeDecibels = volumeDecibels;
        status.stepEntry = stepEntry;
        if (live) status.live = LiveStatus{live->NotesStruck(), live->TracksHeld()};
        terminal->Show(StatusLine(status, terminal->Width()));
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
