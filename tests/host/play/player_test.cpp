// machine-host play on a JACK server with the dummy back end: what reaches the device
// is what render writes, at 44100 Hz to the bit and at 48000 Hz at the same pitch; a
// small device buffer under full load plays without underruns, a renderer too slow
// for real time is reported, not hung; MIDI notes play the machine and are recorded.
// On a terminal (tmux) the status line shows step and row and moves on; space pauses
// and resumes, the arrows seek by a step, q quits and leaves the summary.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>
// g++ 12 takes a std::function inside std::regex's compiler for uninitialised in the
// sanitizer build (a false warning in the library's own code, gone in g++ 13).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "host/play/live_notes.h"
#include "jack_test_support.h"

namespace host::play {
namespace {

using testing::JackRecorder;
using testing::JackServer;
using testing::NumberBefore;
using testing::ProgramRun;
using testing::RunMachineHost;

constexpr int kRate = 44100;

// Where render's samples start in a recording made from some moment of playback on:
// the recording's first frame that is not silent must equal a frame of render, and all
// that follows must match. Returns the render frame the recording's frame 0 stands
// for (negative where the recording began before playback), or nothing.
std::optional<long long> Alignment(const std::vector<float>& recording,
                                   const std::vector<float>& rendered) {
    size_t first = 0;
    while (first < recording.size() && recording[first] == 0.0f) ++first;
    first /= 2;
    for (size_t frame = 0; frame * 2 < rendered.size(); ++frame) {
        if (rendered[2 * frame] != recording[2 * first] ||
            rendered[2 * frame + 1] != recording[2 * first + 1]) {
            continue;
        }
        const long long offset = static_cast<long long>(frame) - static_cast<long long>(first);
        bool same = true;
        for (size_t i = first * 2; i < recording.size() && same; ++i) {
            const long long at = offset * 2 + static_cast<long long>(i);
            const float expected = at < static_cast<long long>(rendered.size())
                                       ? rendered[static_cast<size_t>(at)]
                                       : 0.0f;
            same = recording[i] == expected;
        }
        if (same) return offset;
    }
    return std::nullopt;
}

// Frequency of a steady tone in channel 0 of samples between two frames, from its
// upward zero crossings, each placed between its two samples by linear interpolation.
double Frequency(const std::vector<float>& samples, size_t from, size_t to, double rate) {
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;
    for (size_t frame = from + 1; frame < to; ++frame) {
        const double before = samples[2 * (frame - 1)], now = samples[2 * frame];
        if (before < 0.0 && now >= 0.0) {
            const double at = static_cast<double>(frame - 1) + before / (before - now);
            if (firstCrossing < 0.0) firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    return (crossings - 1) / (lastCrossing - firstCrossing) * rate;
}

TEST(JackPlayback, DeviceHearsExactlyWhatRenderWrites) {
    const JackServer server(kRate, 256);
    JackRecorder recorder(server, "recorder", 10 * kRate);
    const auto song = testing::SongPath("two_steps.song");
    const ProgramRun run =
        RunMachineHost(server, "play " + song.string() + " --device recorder --tail 0.5");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(NumberBefore(run.out, "underruns"), 0) << run.out;
    EXPECT_NE(run.out.find("at 44100 Hz;"), std::string::npos) << run.out;

    PluginCatalog catalog = testing::PluginsCatalog();
    const Song parsed = testing::LoadTestSong(song.filename().string(), catalog);
    PlaybackOptions options;
    options.tailSamples = kRate / 2;
    const std::vector<float> rendered = testing::RenderedSamples(parsed, options);
    const std::vector<float> recording = recorder.Interleaved();
    const std::optional<long long> offset = Alignment(recording, rendered);
    ASSERT_TRUE(offset) << "the recording is not render's samples";
    // Only what played before the device's ports were connected may be missing, and
    // nothing at the end.
    EXPECT_LT(*offset, 4096);
    EXPECT_GE(static_cast<long long>(recording.size() / 2) + *offset,
              static_cast<long long>(rendered.size() / 2));
}

// Render's samples and the recording of the same song at 48000 Hz: the recording is
// finite, lasts as long, and its tone has render's pitch within a cent.
TEST(JackPlayback, AtAnotherRateTheSongIsResampledToTheSamePitch) {
    constexpr int kDeviceRate = 48000;
    const JackServer server(kDeviceRate, 256);
    JackRecorder recorder(server, "recorder", 10 * kDeviceRate);
    const auto song = testing::SongPath("sine.song");
    const ProgramRun run =
        RunMachineHost(server, "play " + song.string() + " --device recorder --tail 0.5");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("at 48000 Hz (resampled)"), std::string::npos) << run.out;
    EXPECT_EQ(NumberBefore(run.out, "underruns"), 0) << run.out;

    PluginCatalog catalog = testing::PluginsCatalog();
    PlaybackOptions options;
    options.tailSamples = kRate / 2;
    const std::vector<float> rendered =
        testing::RenderedSamples(testing::LoadTestSong(song.filename().string(), catalog), options);
    const std::vector<float> recording = recorder.Interleaved();
    ASSERT_TRUE(std::all_of(recording.begin(), recording.end(),
                            [](float sample) { return std::isfinite(sample); }));

    // The sounding stretch, from the first to the last sample above -100 dB.
    const auto sounding = [](const std::vector<float>& samples) {
        const auto loud = [](float sample) { return std::fabs(sample) > 1e-5f; };
        const auto first = std::find_if(samples.begin(), samples.end(), loud);
        const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
        return std::pair<size_t, size_t>((first - samples.begin()) / 2,
                                         (samples.rend() - last) / 2);
    };
    const auto [renderStart, renderEnd] = sounding(rendered);
    const auto [recordStart, recordEnd] = sounding(recording);
    const double ratio = static_cast<double>(kDeviceRate) / kRate;
    // It lasts as long, within 5 ms; but as in DeviceHearsExactlyWhatRenderWrites, what
    // played before the device's ports were connected may be missing from its start
    // (under load, a period of the device or more). That test also holds the end to
    // every frame.
    const double expected = static_cast<double>(renderEnd - renderStart) * ratio;
    const double recorded = static_cast<double>(recordEnd - recordStart);
    EXPECT_LE(recorded, expected + 0.005 * kDeviceRate);
    EXPECT_GE(recorded, expected - 0.005 * kDeviceRate - 4096 * ratio);

    // A second of the held note, from 0.3 s after it starts.
    const double rendered440 =
        Frequency(rendered, renderStart + kRate * 3 / 10, renderStart + kRate * 13 / 10, kRate);
    const double played = Frequency(recording, recordStart + kDeviceRate * 3 / 10,
                                    recordStart + kDeviceRate * 13 / 10, kDeviceRate);
    const double cents = 1200.0 * std::log2(played / rendered440);
    RecordProperty("rendered_hz", std::to_string(rendered440));
    RecordProperty("played_hz", std::to_string(played));
    EXPECT_LT(std::fabs(cents), 1.0)
        << "render " << rendered440 << " Hz, played " << played << " Hz";
}

// 32 voices with vibrato and sync, at a device period of 64 frames (1.5 ms).
TEST(JackPlayback, FullLoadAtASmallPeriodPlaysWithoutUnderruns) {
    const JackServer server(kRate, 64);
    const ProgramRun run = RunMachineHost(
        server, "play " + testing::SongPath("thirty_two_voices.song").string() + " --tail 0.2");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(NumberBefore(run.out, "underruns"), 0) << run.out;
}

// 20 ms after each Render call of at most 200 samples (4.5 ms of sound): the device
// runs dry again and again, and playback still ends, with the underruns counted.
TEST(JackPlayback, ARendererSlowerThanRealTimeShowsAsUnderruns) {
    const JackServer server(kRate, 256);
    const ProgramRun run = RunMachineHost(server,
                                          "play " + testing::SongPath("two_steps.song").string() +
                                              " --seconds 0.5 --buffer 10 --render-delay-us 20000",
                                          30);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GT(NumberBefore(run.out, "underruns"), 10) << run.out;
    EXPECT_GT(NumberBefore(run.out, "frames"), 0) << run.out;
}

// A buffer shorter than what the device takes at once (a period of 256 frames, 5.8 ms)
// cannot keep up: said once, with the --buffer that would; the default is quiet.
TEST(JackPlayback, ABufferBelowTheDevicesPeriodWarns) {
    const JackServer server(kRate, 256);
    const std::string play =
        "play " + testing::SongPath("two_steps.song").string() + " --seconds 0.3";
    const ProgramRun small = RunMachineHost(server, play + " --buffer 2");
    ASSERT_EQ(small.status, 0) << small.err;
    EXPECT_EQ(small.err,
              "machine-host: warning: --buffer 2.0 ms is less than the device takes at once (256 "
              "frames, 5.8 ms) and a block: expect underruns; --buffer 11 or more keeps up\n");
    const ProgramRun enough = RunMachineHost(server, play);
    ASSERT_EQ(enough.status, 0) << enough.err;
    EXPECT_EQ(enough.err, "");
}

// The live machine driven directly: its note row at the Render call that starts at
// noteOn, the release row at the one that starts at release (never, when negative),
// with the song's Render calls, at full scale 1.0, left channel only.
std::vector<float> DrivenWithRows(const Song& song, const LiveTarget& target, int64_t frames,
                                  int64_t noteOn, int64_t release) {
    PlaybackOptions options;
    options.totalSamples = frames;
    Sequencer sequencer(song, options);
    sequencer.RenderAllTracks(target.machine);
    // MIDI note 69 is the machine's note 70 (A#5 in a pattern) on the first free track.
    constexpr int32_t kMachineNote = 70;
    std::vector<float> left(static_cast<size_t>(song.blockSize)), right(left.size()), samples;
    for (;;) {
        machines::Machine& machine = sequencer.MachineAt(target.machine);
        if (sequencer.Position() == noteOn) machine.PatternRow(0, kMachineNote, 0, 0, 0);
        if (sequencer.Position() == release) machine.PatternRow(0, kReleaseNote, 0, 0, 0);
        const int32_t count = sequencer.RenderNext(left.data(), right.data());
        if (count == 0) break;
        for (int32_t i = 0; i < count; ++i) {
            samples.push_back(left[static_cast<size_t>(i)] * (1.0f / machines::kFullScale));
        }
    }
    return samples;
}

// A stereo sound file's samples, left and right interleaved.
std::vector<float> InterleavedOf(const std::filesystem::path& path) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * 2);
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    return interleaved;
}

std::vector<float> LeftChannelOf(const std::filesystem::path& path) {
    const std::vector<float> interleaved = InterleavedOf(path);
    std::vector<float> left;
    for (size_t i = 0; i < interleaved.size(); i += 2) left.push_back(interleaved[i]);
    return left;
}

// A JACK MIDI keyboard plays a song's idle machine; the recording equals the machine
// driven with the note's rows at the Render calls where the messages arrived, and the
// device sounds the note within the latency the player promises.
TEST(JackPlayback, MidiNotesPlayTheMachineAndAreRecorded) {
    const JackServer server(kRate, 256);
    testing::JackNoteSender keyboard(server, "keyboard", 69, kRate * 3 / 10, kRate * 4 / 10);
    JackRecorder device(server, "recorder", 10 * kRate);
    const std::filesystem::path recording =
        std::filesystem::temp_directory_path() / (std::string(server.Name()) + ".wav");
    const auto song = testing::SongPath("live_lead.song");
    const ProgramRun run =
        RunMachineHost(server, "play " + song.string() +
                                   " --midi-to lead --midi-api jack --midi-in keyboard "
                                   "--device recorder --seconds 2 --record " +
                                   recording.string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("note:"), std::string::npos) << "its notes come from MIDI";
    EXPECT_EQ(keyboard.Sent(), 2);
    EXPECT_EQ(NumberBefore(run.out, "MIDI messages"), 2) << run.out;
    const std::vector<float> heard = LeftChannelOf(recording);
    std::filesystem::remove(recording);
    ASSERT_EQ(heard.size(), static_cast<size_t>(2 * kRate));

    PluginCatalog catalog = testing::PluginsCatalog();
    Song parsed = testing::LoadTestSong(song.filename().string(), catalog);
    const LiveTarget target = PrepareLiveTarget(parsed, "lead");
    const int64_t block = parsed.blockSize;
    const int64_t frames = static_cast<int64_t>(heard.size());
    // The note went on at the start of the Render call that first sounds; it was
    // released at the first call where holding it on no longer matches.
    const auto firstDifference = [&heard](const std::vector<float>& expected) {
        return std::mismatch(heard.begin(), heard.end(), expected.begin(), expected.end()).first -
               heard.begin();
    };
    const int64_t noteOn = firstDifference(std::vector<float>(heard.size(), 0.0f)) / block * block;
    ASSERT_LT(noteOn, frames) << "no note was heard";
    const int64_t release =
        firstDifference(DrivenWithRows(parsed, target, frames, noteOn, -1)) / block * block;
    ASSERT_LT(release, frames) << "the note was never released";
    // About 0.4 s apart, as sent, give or take the blocks the messages waited for.
    EXPECT_NEAR(static_cast<double>(release - noteOn), 0.4 * kRate,
                3.0 * static_cast<double>(block));
    EXPECT_EQ(firstDifference(DrivenWithRows(parsed, target, frames, noteOn, release)), frames);

    // From the key to the sound: the wait for the next Render call (256 samples), the
    // 20 ms the render thread runs ahead, the device's period, and a period or two
    // for the MIDI port and the scheduling of the render thread.
    const std::vector<float> played = device.Interleaved();
    const auto sounding =
        std::find_if(played.begin(), played.end(), [](float x) { return x != 0; });
    ASSERT_NE(sounding, played.end());
    const auto latency = static_cast<int64_t>(device.StartTime()) +
                         (sounding - played.begin()) / 2 - keyboard.NoteOnTime();
    RecordProperty("note_latency_frames", static_cast<int>(latency));
    EXPECT_GT(latency, 0);
    EXPECT_LT(latency, kRate * 45 / 1000) << latency << " frames from the key to the sound";
}

// Without --midi-to a song of machines alone plays silence: a note says how to play it,
// and playing goes on as ever.
TEST(JackPlayback, ASongWithoutNotesNamesMidiTo) {
    const JackServer server(kRate, 256);
    JackRecorder device(server, "recorder", 10 * kRate);
    const auto song = testing::SongPath("live_lead.song");
    const ProgramRun run =
        RunMachineHost(server, "play " + song.string() + " --device recorder --seconds 0.2");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "machine-host: note: " + song.string() +
                           " has no notes: play one of its machines from a MIDI keyboard with "
                           "--midi-to MACHINE\n");
    EXPECT_NE(run.out.find("played "), std::string::npos) << run.out;
}

// Ctrl-C in the middle of a looping song: playback stops at once, with its summary and
// the exit status of a program stopped by SIGINT (130), and the recording holds exactly
// what the device played.
TEST(JackPlayback, AnInterruptStopsCleanlyAndKeepsWhatWasPlayed) {
    const JackServer server(kRate, 256);
    JackRecorder device(server, "recorder", 10 * kRate);
    const std::filesystem::path recording =
        std::filesystem::temp_directory_path() / (std::string(server.Name()) + ".wav");
    const ProgramRun run =
        RunMachineHost(server,
                       "play " + testing::SongPath("two_steps.song").string() +
                           " --device recorder --loop --record " + recording.string(),
                       1.5, "INT");
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("stopped by signal 2"), std::string::npos) << run.err;
    EXPECT_EQ(NumberBefore(run.out, "underruns"), 0) << run.out;
    const std::vector<float> recorded = InterleavedOf(recording);
    std::filesystem::remove(recording);
    ASSERT_GT(recorded.size(), static_cast<size_t>(kRate / 2));

    // Only what played before the device's ports were connected may be missing.
    const std::vector<float> played = device.Interleaved();
    const std::optional<long long> offset = Alignment(played, recorded);
    ASSERT_TRUE(offset) << "the recording is not what the device played";
    EXPECT_LT(*offset, 4096);
    EXPECT_GE(static_cast<long long>(played.size() / 2) + *offset,
              static_cast<long long>(recorded.size() / 2))
        << "the recording goes on after what was played";

    std::string temporary = ".";  // how the recording's temporary name starts
    temporary += recording.filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(recording.parent_path())) {
        EXPECT_NE(entry.path().filename().string().rfind(temporary, 0), 0u)
            << "a temporary file stayed behind: " << entry.path();
    }
}

// The JACK server goes away 1 s into a looping song, killed or cleanly stopped: PortAudio
// never calls the callback again, and says nothing. Play still ends within two seconds
// (this device reports a latency of hours), with an error that names the device and the
// status of a failure (1), and the recording is a finished file holding what the device
// played until then. (A hang is killed after 20 s.)
void PlayUntilTheServerEnds(int signal) {
    JackServer server(kRate, 256);
    JackRecorder device(server, "recorder", 10 * kRate);
    const std::filesystem::path recording =
        std::filesystem::temp_directory_path() / (std::string(server.Name()) + ".wav");
    std::thread ender([&server, signal] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        server.End(signal);
    });
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run =
        RunMachineHost(server,
                       "play " + testing::SongPath("two_steps.song").string() +
                           " --device recorder --loop --record " + recording.string(),
                       20, "KILL");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ender.join();
    EXPECT_EQ(run.status, 1) << run.err;
    // 1 s of playing, at most 2 s of the device's silence, and the program's start.
    EXPECT_LT(seconds, 4.5);
    EXPECT_NE(run.err.find("machine-host: error: lost the audio output 'recorder'"),
              std::string::npos)
        << run.err;

    const std::vector<float> recorded = InterleavedOf(recording);
    std::filesystem::remove(recording);
    ASSERT_GT(recorded.size(), static_cast<size_t>(kRate / 2)) << "no finished recording";
    const std::vector<float> played = device.Interleaved();
    const std::optional<long long> offset = Alignment(played, recorded);
    ASSERT_TRUE(offset) << "the recording is not what the device played";
    EXPECT_LT(*offset, 4096);
    // Up to the last frame heard: at most the device's last period or two, which the
    // server died before passing on, are not in what the test's client played.
    const long long playedEnd = static_cast<long long>(played.size() / 2) + *offset;
    const auto recordedEnd = static_cast<long long>(recorded.size() / 2);
    EXPECT_GE(playedEnd, recordedEnd) << "the recording goes on after what was played";
    EXPECT_LE(playedEnd - recordedEnd, 2 * 256) << "the recording ends before what was played";
}

TEST(JackPlayback, ALostServerEndsPlaybackAndKeepsWhatWasHeard) {
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "stopped");
        PlayUntilTheServerEnds(signal);
    }
}

// A recording into a FIFO whose reader takes nothing: the file falls ever further
// behind, the recording fails with a message saying so, and what is heard plays on
// without a gap to its end.
TEST(JackPlayback, ARecordingThatFallsBehindFailsAndPlaybackGoesOn) {
    const JackServer server(kRate, 256);
    const std::filesystem::path fifo =
        std::filesystem::temp_directory_path() / (std::string(server.Name()) + ".flac");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open before play opens it, so that play's open does not wait, with the smallest
    // pipe buffer, so that the first page written already fills it.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
    const ProgramRun run = RunMachineHost(server,
                                          "play " + testing::SongPath("two_steps.song").string() +
                                              " --seconds 4 --record " + fifo.string(),
                                          20);
    close(reader);
    std::filesystem::remove(fifo);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(NumberBefore(run.out, "underruns"), 0) << run.out;
    EXPECT_NE(run.out.find("played 0:04.0"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("machine-host: error: recording to '" + fifo.string() +
                           "' failed: it was written slower than it played"),
              std::string::npos)
        << run.err;
}

// A tmux server of its own, with one window of width by 6 running command.
class Tmux {
public:
    Tmux(const std::string& socket, const std::string& command, int width = 160) : socket_(socket) {
        Run("-f /dev/null new-session -d -s play -x " + std::to_string(width) + " -y 6 \"" +
            command + "\"");
        Run("set-option -t play remain-on-exit on");
    }
    void Resize(int width) { Run("resize-window -t play -x " + std::to_string(width)); }
    // The lines of the screen that hold something.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        std::istringstream screen(Screen());
        for (std::string line; std::getline(screen, line);) {
            if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;
    ~Tmux() { Run("kill-server"); }

    void Keys(const std::string& keys) { Run("send-keys -t play " + keys); }
    std::string Screen() { return Output("capture-pane -p -t play"); }
    // Whether the program has ended within five seconds.
    bool Ended() {
        for (int tries = 0; tries < 100; ++tries) {
            if (Output("display-message -p -t play '#{pane_dead}'") == "1\n") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The first group of pattern's match on the screen (the whole match without a
    // group), or nothing.
    std::optional<std::string> Find(const std::string& pattern) {
        const std::string screen = Screen();
        std::smatch match;
        if (!std::regex_search(screen, match, std::regex(pattern))) return std::nullopt;
        return match[match.size() > 1 ? 1 : 0].str();
    }

    // Waits up to five seconds for pattern to show something other than unlike.
    std::optional<std::string> WaitFor(const std::string& pattern,
                                       const std::optional<std::string>& unlike = std::nullopt) {
        for (int tries = 0; tries < 100; ++tries) {
            const std::optional<std::string> found = Find(pattern);
            if (found && found != unlike) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

private:
    int Run(const std::string& arguments) {
        return std::system(("tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1").c_str());
    }
    std::string Output(const std::string& arguments) {
        std::string text;
        if (FILE* pipe = popen(("tmux -L " + socket_ + " " + arguments).c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
            pclose(pipe);
        }
        return text;
    }

    std::string socket_;
};

TEST(TerminalDisplay, ShowsTheRowPausesSeeksAndQuits) {
    const JackServer server(44100, 256);
    Tmux tmux(server.Name(), server.Environment() + " " MACHINE_HOST_PROGRAM " play " +
                                 testing::SongPath("two_steps.song").string() + " --loop");
    // Rows last 0.1 s: the counter moves while playing.
    const std::string rowPattern = "(step 0[12]/02  row 0[1-8]/08)";
    const std::optional<std::string> first = tmux.WaitFor(rowPattern);
    ASSERT_TRUE(first) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor(rowPattern, first)) << "the row stands still: " << tmux.Screen();

    tmux.Keys("Space");
    const std::string pausedPattern = "paused  " + rowPattern;
    ASSERT_TRUE(tmux.WaitFor(pausedPattern)) << tmux.Screen();
    // A device buffer under way when the key came may still play out: then the row stands.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::optional<std::string> paused = tmux.Find(pausedPattern);
    ASSERT_TRUE(paused) << tmux.Screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(tmux.Find(pausedPattern), paused) << "moved while paused";

    // From step 0 forward to step 1, or from step 1 back to step 0: its first row.
    const bool onFirstStep = paused->find("step 01") != std::string::npos;
    tmux.Keys(onFirstStep ? "Right" : "Left");
    EXPECT_TRUE(tmux.WaitFor(onFirstStep ? "step 02/02  row 01/08" : "step 01/02  row 01/08"))
        << tmux.Screen();

    tmux.Keys("Space");
    EXPECT_TRUE(tmux.WaitFor("step 0[12]/02  row 0[2-8]/08")) << "no resume: " << tmux.Screen();
    tmux.Keys("q");
    EXPECT_TRUE(tmux.WaitFor("played 0:0[0-9]\\.[0-9] on .* 0 underruns")) << tmux.Screen();
    EXPECT_TRUE(tmux.Ended());
}

// At 80 columns and at 40 the status line fits, and after the resize as before it is
// the one line on the screen: it never wraps nor scrolls. h prints the keys above it,
// + raises the volume, a step's number and Enter go to that step.
TEST(TerminalDisplay, FitsTheWidthShowsTheKeysAndTakesVolumeAndAStepNumber) {
    const JackServer server(44100, 256);
    Tmux tmux(server.Name(),
              server.Environment() + " " MACHINE_HOST_PROGRAM " play " +
                  testing::SongPath("two_steps.song").string() + " --loop",
              80);
    const auto fits = [&tmux](size_t width) {
        for (int tries = 0; tries < 100; ++tries) {
            const std::vector<std::string> lines = tmux.Lines();
            if (lines.size() == 1 && lines[0].size() < width &&
                lines[0].find("step 0") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    ASSERT_TRUE(fits(80)) << tmux.Screen();
    // Rows move on for a second: still one line.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(fits(80)) << tmux.Screen();
    tmux.Resize(40);
    EXPECT_TRUE(fits(40)) << tmux.Screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(fits(40)) << tmux.Screen();

    tmux.Resize(80);
    tmux.Keys("h");
    EXPECT_TRUE(tmux.WaitFor("keys:  space pause")) << tmux.Screen();
    tmux.Keys("+");
    EXPECT_TRUE(tmux.WaitFor("vol \\+1 dB")) << tmux.Screen();
    tmux.Keys("Space");  // paused, so that the step reached stays on the screen
    ASSERT_TRUE(tmux.WaitFor("paused")) << tmux.Screen();
    const std::optional<std::string> step = tmux.Find("step (0[12])/02");
    ASSERT_TRUE(step) << tmux.Screen();
    const std::string other = *step == "01" ? "2" : "1";
    tmux.Keys(other);
    EXPECT_TRUE(tmux.WaitFor("go to step " + other + "_")) << tmux.Screen();
    tmux.Keys("Enter");
    EXPECT_TRUE(tmux.WaitFor("step 0" + other + "/02  row 01/08")) << tmux.Screen();
    tmux.Keys("q");
    EXPECT_TRUE(tmux.Ended());
}

// With MIDI the song's end is not playback's: the line says so and goes on counting.
TEST(TerminalDisplay, StaysLiveAfterTheSongEndsWithMidi) {
    const JackServer server(44100, 256);
    Tmux tmux(server.Name(), server.Environment() + " " MACHINE_HOST_PROGRAM " play " +
                                 testing::SongPath("two_steps.song").string() +
                                 " --from 2:7 --midi-to keys --midi-api jack");
    const std::optional<std::string> first =
        tmux.WaitFor("song over  MIDI 0 notes, 0 held  (0:[0-9.]+)");
    ASSERT_TRUE(first) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("song over  MIDI 0 notes, 0 held  (0:[0-9.]+)", first))
        << "the time stands still: " << tmux.Screen();
    tmux.Keys("q");
    EXPECT_TRUE(tmux.Ended());
}

}  // namespace
}  // namespace host::play
