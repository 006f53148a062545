// machine-host play SONG: plays a song through the sound card, optionally with one of
// its machines played from MIDI, and machine-host devices: the outputs to choose from.
#include <fmt/core.h>

#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/cli/interruption.h"
#include "host/cli/machine_argument.h"
#include "host/cli/silent_song.h"
#include "host/loader/plugin_catalog.h"
#include "host/output/output_target.h"
#include "host/play/audio_output.h"
#include "host/play/midi_input.h"
#include "host/play/player.h"
#include "host/play/status_line.h"
#include "host/song/song_parser.h"
#include "host/song/song_text.h"
#include "host/song/value_names.h"
#include "song_options.h"
#include "subcommands.h"

namespace host::cli {
namespace {

// What the play options were given, before the song is known. Optional fields let Play tell an
// option left out from one given.
struct PlayArguments {
    std::string song;
    std::optional<std::string> device;
    std::optional<std::string> solo;
    // Kept as text with to, because a step or row can only be checked against the loaded song's
    // order list.
    std::optional<std::string> from;
    std::optional<std::string> to;
    bool loop = false;
    double tailSeconds = 2.0;
    std::optional<double> seconds;
    double gainDb = 0.0;
    std::optional<std::string> midiTo;
    std::optional<std::string> midiIn;
    std::string midiApi;
    std::optional<std::string> record;
    std::string type;
    std::string encoding;
    std::optional<double> quality;
    std::optional<double> bufferMs;
    int64_t renderDelayMicroseconds = 0;
};

// "STEP" or "STEP:ROW" of --from or --to, steps and rows counted from 1 as the display
// shows them: the song's row, counted from 0, at the start of that step or row (from),
// or just after its end (to). Throws UsageError for anything else, or a step or row the
// order list lacks.
int64_t RowOfPlace(const std::string& place, const Song& song, const char* option, bool after) {
    // Without a colon, stepText is the whole text, rowText is empty and row stays 0, which from
    // here on stands for "no row given".
    const size_t colon = place.find(':');
    const std::string stepText = place.substr(0, colon);
    const std::string rowText = colon == std::string::npos ? "" : place.substr(colon + 1);
    int64_t step = 0, row = 0;
    size_t stepUsed = 0, rowUsed = 0;
    try {
        step = std::stoll(stepText, &stepUsed);
        if (colon != std::string::npos) row = std::stoll(rowText, &rowUsed);
    } catch (const std::logic_error&) {
        // stoll throws for text without a number, such as the empty row of "3:", and for a number
        // out of range. Clearing stepUsed sends both to the usage error below.
        stepUsed = 0;
    }
    // stoll stops quietly at the first character it can't use, so the used lengths must equal the
    // text lengths: "3x" uses 1 of 2 characters and is refused. Without a colon both row lengths
    // are 0 and agree.
    if (stepUsed == 0 || stepUsed != stepText.size() || rowUsed != rowText.size() || step < 1 ||
        (colon != std::string::npos && row < 1)) {
        throw UsageError(fmt::format(
            "{} takes STEP or STEP:ROW counted from 1, e.g. 3 or 3:8, not '{}'", option, place));
    }
    const auto steps = static_cast<int64_t>(song.order.size());
    // Together with step >= 1 above, this keeps the indexing of song.order below in range. An
    // empty order list refuses each step here.
    if (step > steps) {
        throw UsageError(fmt::format("{} {}: the order list has {} steps, from 1 to {}", option,
                                     place, steps, steps));
    }
    int64_t start = 0;
    // Steps can differ in length, so the rows of the steps before this one are added up.
    for (int64_t s = 0; s < step - 1; ++s) start += song.order[static_cast<size_t>(s)].rowCount;
    const int64_t rows = song.order[static_cast<size_t>(step - 1)].rowCount;
    if (row > rows) {
        throw UsageError(fmt::format("{} {}: step {} has {} rows, from 1 to {}", option, place,
                                     step, rows, rows));
    }
    // With steps of 64 and 32 rows, "2" gives 64 for --from and 96 for --to, the row just after
    // the step.
    if (colon == std::string::npos) return after ? start + rows : start;
    // Rows are typed from 1 but counted from 0. With 64 rows before it, "2:8" starts at 64 + 8 - 1
    // = 71 as --from and ends at 72 as --to, so giving the same place to both plays that one row.
    return start + row - (after ? 0 : 1);
}

// Turns the arguments into player options, plays, and prints a one-line summary. Options that
// refer to the song are checked before play::Play is called, so a usage error comes before any
// sound. Failures leave as exceptions.
void Play(const PlayArguments& arguments, const HostOptions& options) {
    // Declared before the song, so it is destroyed after it.
    PluginCatalog catalog(options.Folders());
    const Song song = LoadSong(arguments.song, catalog, ReadNamedValues);
    RequireMachineArgument(song, arguments.solo, "--solo");
    // Notes from MIDI need a machine that plays notes, so an effect is refused here, while --solo
    // takes any machine.
    RequireMachineArgument(song, arguments.midiTo, "--midi-to", MachineKind::kGenerator);

    play::PlayerOptions player;
    player.device = arguments.device;
    player.song.playback.tailSamples = SecondsToSamples(arguments.tailSeconds);
    if (arguments.seconds) player.song.playSamples = SecondsToSamples(*arguments.seconds);
    player.song.playback.solo = arguments.solo;
    player.song.loop = arguments.loop;
    if (arguments.from) player.song.startRow = RowOfPlace(*arguments.from, song, "--from", false);
    if (arguments.to) {
        player.song.endRow = RowOfPlace(*arguments.to, song, "--to", true);
        // endRow is the row after the last one played, so an equal startRow would leave nothing to
        // play. The same step for both options passes, since --to counts to that step's end.
        if (*player.song.endRow <= player.song.startRow) {
            throw UsageError(fmt::format("--to {} ends before --from {} starts", *arguments.to,
                                         arguments.from.value_or("1")));
        }
    }
    player.gain = GainFactor(arguments.gainDb);
    // Only reports the signal and doesn't throw, so that play::Play can end normally and its
    // summary still gets printed. StopIfInterrupted at the end turns the signal into the exit
    // status.
    player.stopRequested = [] { return PendingInterruption() != 0; };
    player.midiTo = arguments.midiTo;
    player.midiIn = arguments.midiIn;
    player.midiApi = arguments.midiApi;
    if (arguments.record) {
        const OutputTarget target(*arguments.record);  // only looks, to choose the format
        // How long playing lasts is up to the listener: a recording's length is unknown.
        player.recordFormat = ChosenFormat(*arguments.record, target, arguments.type,
                                           arguments.encoding, arguments.quality, false);
        // Has to wait for the loaded song, which tells what files it reads, and comes before
        // playing, so that a refused target is reported at once.
        target.RefuseAnyOf(FilesRead(arguments.song, song));
        player.record = *arguments.record;
    }
    // Milliseconds become seconds, 20 giving 0.02. Left out, the player's own default stands.
    if (arguments.bufferMs) player.aheadSeconds = *arguments.bufferMs / 1000.0;
    player.renderDelay = std::chrono::microseconds(arguments.renderDelayMicroseconds);

    // Skipped with --midi-to, since the hint recommends that very option.
    if (!arguments.midiTo) {
        NoteWhenSilent(arguments.song, song,
                       "play one of its machines from a MIDI keyboard with --midi-to MACHINE");
    }
    // Returns when playing has ended. The player writes to standard error, which leaves standard
    // output to the summary line below.
    const play::PlayerSummary summary = play::Play(song, player, std::cerr);
    std::string line = fmt::format(
        "played {} on {} at {} Hz{}; latency {:.1f} ms ahead + {:.1f} ms in the device; {} "
        "underruns ({} frames of silence)",
        play::Clock(summary.playedSeconds), summary.device, summary.rate,
        summary.resampled ? " (resampled)" : "", summary.aheadSeconds * 1000.0,
        summary.deviceLatencySeconds * 1000.0, summary.underruns, summary.missingFrames);
    if (arguments.midiTo) line += fmt::format("; {} MIDI messages", summary.midiMessages);
    if (summary.recorded) {
        // The frames are divided by kSampleRate and not by summary.rate, which is the device's and
        // may differ when the sound is resampled.
        line += fmt::format("; recorded {:.2f} s to {}",
                            static_cast<double>(summary.recorded->frames) / kSampleRate,
                            EscapedForTerminal(*arguments.record));
    }
    fmt::print("{}\n", line);
    // Playback went on without the recording: the run still failed.
    if (summary.recordingFailure) throw std::runtime_error(*summary.recordingFailure);
    // Stopped by Ctrl-C or another signal: what was heard is kept, and the exit status
    // says how it ended.
    StopIfInterrupted();
}

// An empty list shows as "(none: why)", so that it is not taken for a fault.
void ListDevices() {
    // Kept for the whole function, because both the list and the reason for an empty one are asked
    // of this session.
    play::PortAudioSession audio;
    fmt::print("Audio outputs (choose with play --device NAME):\n");
    const std::vector<play::OutputDevice> outputs = play::ListOutputDevices(audio);
    for (const play::OutputDevice& device : outputs) {
        fmt::print("  {:>2}{} {}  [{}, {} channels, {} Hz, {:.1f} ms]\n", device.index,
                   device.isDefault ? "*" : " ", device.name, device.hostApi, device.channels,
                   device.defaultRate, device.lowLatency * 1000.0);
    }
    if (outputs.empty()) fmt::print("  (none: {})\n", play::MissingOutputsReason(audio));
    // Each MIDI system comes with the words to show when it can't be reached.
    const struct {
        const char* api;
        const char* absence;
    } systems[] = {{"alsa", "the ALSA sequencer is not running"},
                   {"jack", "no JACK server running"}};
    for (const auto& system : systems) {
        fmt::print("MIDI sources through {} (choose with play --midi-api {} --midi-in NAME):\n",
                   system.api, system.api);
        // Caught for each system on its own, so that without ALSA the JACK sources are still
        // listed. A system that answers but has no sources shows a plain "(none)".
        try {
            const std::vector<std::string> sources = play::MidiInput::Sources(system.api);
            for (const std::string& source : sources) fmt::print("  {}\n", source);
            if (sources.empty()) fmt::print("  (none)\n");
        } catch (const play::MidiInputError&) {
            fmt::print("  (none: {})\n", system.absence);
        }
    }
}

}  // namespace

// Registers play and devices. Nothing is played or listed here: the callbacks do that when the
// command line is parsed.
void AddPlaySubcommand(CLI::App& app, const HostOptions& options) {
    CLI::App* play = app.add_subcommand(
        "play",
        "Play a song through the sound card; on a terminal space pauses, the arrows seek, a "
        "step's number and Enter go to it, + and - change the volume, h shows the keys, q "
        "quits");
    // The options write into these fields and the callback reads them, both after this function
    // has returned. The callback's copy of the pointer keeps them alive until then. options is
    // held by reference and must outlive the parsing.
    auto arguments = std::make_shared<PlayArguments>();
    play->add_option("SONG", arguments->song, "Song file")->required()->check(ExistingSongFile());
    play->add_option("--device", arguments->device,
                     "Audio output: its name, part of it, or its number (see devices)")
        ->type_name("NAME");
    play->add_option("--solo", arguments->solo,
                     "Hear only what passes through this machine on its way to the master")
        ->type_name("MACHINE");
    play->add_option("--from", arguments->from,
                     "Start at this order step, or at a row of it (steps and rows from 1, as "
                     "the display counts them)")
        ->type_name("STEP[:ROW]");
    play->add_option("--to", arguments->to,
                     "End after this order step, or after this row of it, without the tail")
        ->type_name("STEP[:ROW]");
    play->add_flag("--loop", arguments->loop,
                   "Play the song, or what --from and --to choose of it, again and again, "
                   "without the tail");
    play->add_option("--tail", arguments->tailSeconds,
                     "Seconds played after the song's end, so releases ring out")
        ->capture_default_str()
        ->check(NumberWithin(0.0, kLongestSeconds, "a number of seconds"));
    play->add_option("--seconds", arguments->seconds,
                     "Stop after this many seconds played, wherever --from, --loop and the "
                     "seeks lead")
        ->check(NumberWithin(0.0, kLongestSeconds, "a number of seconds"));
    play->add_option("--gain", arguments->gainDb,
                     "Gain in decibels applied to what is heard and recorded, e.g. -6")
        ->type_name("DB")
        ->check(NumberWithin(kLowestGainDecibels, kHighestGainDecibels, "a gain in dB"));
    play->add_option("--midi-to", arguments->midiTo,
                     "Play this generator from MIDI, on the tracks the song leaves free; the "
                     "song then plays on until stopped (q, Ctrl-C or --seconds)")
        ->type_name("MACHINE");
    // needs makes the parser refuse --midi-in without --midi-to, so Play doesn't check for it.
    play->add_option("--midi-in", arguments->midiIn,
                     "MIDI source: its name or part of it (see devices); by default the first "
                     "one, or a port of our own to connect to; with --midi-to only")
        ->needs("--midi-to")
        ->type_name("PORT");
    play->add_option("--midi-api", arguments->midiApi,
                     "MIDI system; by default the ALSA sequencer where it runs, else JACK")
        ->check(CLI::IsMember({"alsa", "jack"}));
    play->add_option("--record", arguments->record, "Write what is heard to this sound file")
        ->type_name("FILE");
    play->add_option("--type", arguments->type,
                     "The recording's type; by default from its extension, wav without one, and "
                     "flac into a pipe, since a recording's length is unknown")
        ->check(CLI::IsMember(FileTypeNames()));
    play->add_option("--encoding", arguments->encoding,
                     "The recording's samples, as for render: float, pcm16 or pcm24")
        ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
    play->add_option("--quality", arguments->quality,
                     "The recording's quality for ogg, opus and mp3, 0 to 10")
        ->check(NumberWithin(0.0, 10.0, "a quality"));
    play->add_option("--buffer", arguments->bufferMs,
                     "Milliseconds rendered ahead of the sound card (100, or 20 with --midi-to); "
                     "less than the device takes at once is warned of")
        ->check(NumberWithin(1.0, 10000.0, "a number of milliseconds"));
    // For tests: a renderer this much slower per Render call must give underruns.
    play->add_option("--render-delay-us", arguments->renderDelayMicroseconds)->group("");
    // HostOptions is read when this runs, so a --plugin-path from the same command line counts.
    play->callback([arguments, &options] { Play(*arguments, options); });

    CLI::App* devices = app.add_subcommand("devices", "List the audio outputs and MIDI sources");
    devices->callback([] { ListDevices(); });
}

}  // namespace host::cli
