// machine-host render SONG -o OUT: plays a song through its machines into a sound file;
// several songs into a folder, one file each; a song's stems, one file per machine.
#include <fmt/core.h>
#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/cli/failure_report.h"
#include "host/cli/interruption.h"
#include "host/cli/machine_argument.h"
#include "host/cli/silent_song.h"
#include "host/loader/console_host_services.h"
#include "host/loader/plugin_catalog.h"
#include "host/output/audio_file.h"
#include "host/output/output_folder.h"
#include "host/output/output_target.h"
#include "host/output/render_budget.h"
#include "host/output/render_to_file.h"
#include "host/song/sequencer.h"
#include "host/song/song_parser.h"
#include "host/song/song_text.h"
#include "progress_bar.h"
#include "song_options.h"
#include "subcommands.h"

namespace host::cli {
namespace {

// --rate: from telephone quality to far beyond any converter's use.
constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 384000;

// The options as the command line gave them, filled through the bindings in AddRenderSubcommand.
// An empty string or an empty optional means the option was not given, which the checks below rely
// on.
struct RenderArguments {
    std::vector<std::string> songs;
    std::string output;
    std::string outputFolder;
    std::string stemsFolder;
    std::string type;
    std::string encoding;
    std::optional<double> quality;
    std::optional<int> rate;
    double gainDecibels = 0.0;
    double tailSeconds = 2.0;
    std::optional<double> seconds;
    std::optional<std::string> solo;
};

// Where one song goes: its mix (or none) and the folder of its stems (or none).
struct SongOutputs {
    // RequireOneWayOut sees to it that at least one of the two is set.
    std::optional<std::string> mix;
    std::optional<std::filesystem::path> stems;
};

// Full scale is 1.0, so a peak of 1.0 gives 0.0 dBFS and 0.5012 gives -6.0. Zero is answered first
// because its logarithm is minus infinity.
std::string Decibels(double peak) {
    if (peak <= 0.0) return "-inf dBFS";
    return fmt::format("{:.1f} dBFS", 20.0 * std::log10(peak));
}

// A lossy type has no sample encoding to show, so only PCM types read like "wav float". The rate
// appears only when --rate was given.
std::string FormatName(const AudioFormat& format) {
    std::string name = IsLossy(format.type)
                           ? std::string(Name(format.type))
                           : fmt::format("{} {}", Name(format.type), Name(format.encoding));
    // FileRate is printed rather than the rate asked for, as the two can differ: Opus stays at
    // 48000.
    if (format.rate) name += fmt::format(" {} Hz", FileRate(format));
    return name;
}

// "NAME: 2.00 s, wav float, peak 0.5012 (-6.0 dBFS)", and what was clipped or lay beyond
// full scale, and the gain.
std::string FileSummary(const std::string& name, const AudioStatistics& statistics,
                        const AudioFormat& format, double gainDecibels) {
    // The cast keeps the fraction of a second: at 44100 Hz, 88200 frames give 2.00 s and 90405
    // give 2.05 s.
    const double duration = static_cast<double>(statistics.frames) / kSampleRate;
    std::string summary =
        fmt::format("{}: {:.2f} s, {}, peak {:.4f} ({})", EscapedForTerminal(name), duration,
                    FormatName(format), statistics.peak, Decibels(statistics.peak));
    // One count, two wordings: limited decides whether the samples beyond full scale are told as
    // clipped or as merely lying above it.
    if (statistics.limited) {
        summary += fmt::format(", {} samples clipped", statistics.aboveFullScale);
    } else if (statistics.aboveFullScale > 0) {
        summary += fmt::format(", {} samples above full scale", statistics.aboveFullScale);
    }
    // The + in the format writes the sign of a boost too: "after +3.0 dB gain".
    if (gainDecibels != 0.0) summary += fmt::format(" after {:+.1f} dB gain", gainDecibels);
    return summary;
}

// "rendered in 0.52 s (4.1x real time)".
std::string RenderTime(double elapsed, double duration) {
    std::string text = fmt::format("rendered in {:.2f} s", elapsed);
    // Left out when the clock shows no time passed, which would divide by zero. 2.13 s of sound
    // rendered in 0.52 s gives 4.1x.
    if (elapsed > 0.0) text += fmt::format(" ({:.1f}x real time)", duration / elapsed);
    return text;
}

// The type of the files written into a folder when no -o gives one: --type, else WAV.
AudioFormat FolderFormat(const RenderArguments& arguments) {
    // The dereference relies on the --type option accepting only members of FileTypeNames().
    const FileType type = arguments.type.empty() ? FileType::kWav : *FileTypeNamed(arguments.type);
    return FormatOfType(type, arguments.encoding, arguments.quality);
}

// A song's file named in a folder after the song file: "demo" for "songs/demo.song".
FolderEntry SongEntry(const std::string& songFile) {
    // Only the last extension goes, so "demo.v2.song" gives "demo.v2". Songs of the same name from
    // two folders give the same entry name, which is why Render asks FolderClash before it writes.
    return {std::filesystem::path(songFile).stem().string(), songFile};
}

// Refuses what cannot be meant: no output at all, -o for several songs, stems of several
// songs or of a solo.
void RequireOneWayOut(const RenderArguments& arguments) {
    // Once these checks have passed, an empty outputFolder means exactly one song, so Render can
    // take songs.front() without looking further.
    const bool several = arguments.songs.size() > 1;
    if (!arguments.output.empty() && !arguments.outputFolder.empty()) {
        throw UsageError("-o names one file and --output-dir a folder of them: give one");
    }
    if (several && arguments.outputFolder.empty()) {
        throw UsageError(fmt::format(
            "{} songs need --output-dir DIR, which writes one file for each; -o writes one song",
            arguments.songs.size()));
    }
    if (arguments.output.empty() && arguments.outputFolder.empty() &&
        arguments.stemsFolder.empty()) {
        throw UsageError("render needs -o OUT, --output-dir DIR or --stems DIR");
    }
    // Several songs get here only with --output-dir. Stem files are named after machines alone, so
    // the songs would share one folder with nothing in the names to tell them apart.
    if (!arguments.stemsFolder.empty() && several) {
        throw UsageError("--stems takes one song");
    }
    if (!arguments.stemsFolder.empty() && arguments.solo) {
        throw UsageError(
            "--stems and --solo: the stems are every machine's way to the master, a solo only "
            "one of them");
    }
}

// The stems' targets in folder, one for each machine the mix hears, refused when two would
// be one file, when one would be the mix or anything the render reads.
std::vector<std::unique_ptr<OutputTarget>> StemTargets(
    const std::filesystem::path& folder, const Song& song, const std::vector<size_t>& machines,
    const AudioFormat& format, const OutputTarget* mix,
    const std::vector<std::filesystem::path>& read) {
    // machines holds indices into song.machines. The entries keep their order, and so must the
    // targets, because RenderSong pairs the target at i with the machine at i.
    std::vector<FolderEntry> entries;
    for (const size_t machine : machines) {
        const std::string& name = song.machines[machine].name;
        entries.push_back({name, "machine '" + name + "'"});
    }
    // Asked before the folder is made, so a refused clash leaves no new folder behind.
    if (const auto clash = FolderClash(folder, entries, format.type)) throw UsageError(*clash);
    MakeOutputFolder(folder);
    std::vector<std::unique_ptr<OutputTarget>> targets;
    std::error_code ignored;
    for (const std::filesystem::path& file : FilesInFolder(folder, entries, format.type)) {
        targets.push_back(std::make_unique<OutputTarget>(file.string()));
        // A mix may be absent, or a stream with no file to compare. weakly_canonical resolves
        // links and "..", and accepts a path whose last part does not exist yet, so
        // "out/../demo.wav" and "demo.wav" count as one file even before either is written.
        if (mix && !mix->IsStream() &&
            std::filesystem::weakly_canonical(mix->File(), ignored) ==
                std::filesystem::weakly_canonical(targets.back()->File(), ignored)) {
            throw UsageError(fmt::format("{} is both the mix and a stem", mix->Name()));
        }
        targets.back()->RefuseAnyOf(read);
    }
    return targets;
}

// Renders one song in a fixed order: settle the format, load the song, check the targets and the
// room for them, render, then print the summary. What can be refused is refused before
// RenderToFiles runs. Failures leave as exceptions, which Render either lets through or collects.
void RenderSong(const std::string& songFile, const SongOutputs& outputs,
                const RenderArguments& arguments, const AudioFormat& folderFormat,
                const HostOptions& options) {
    // Null means no mix. This pointer and stemTargets own the targets; RenderToFiles and the
    // StemOutput entries only borrow them, so both must live until the render is done.
    std::unique_ptr<OutputTarget> mix;
    AudioFormat format = folderFormat;
    if (outputs.mix) {
        mix = std::make_unique<OutputTarget>(*outputs.mix);
        // With --output-dir, Render has already used the format to name the files, so it must not
        // be chosen again here. With -o it follows from --type or the extension; the length counts
        // as known because the sequencer can tell its total before rendering.
        if (arguments.outputFolder.empty()) {
            format = ChosenFormat(*outputs.mix, *mix, arguments.type, arguments.encoding,
                                  arguments.quality, true);
        }
    }
    // Set after the choice above, since ChosenFormat returns a new AudioFormat that carries no
    // rate and would drop one set earlier.
    format.rate = arguments.rate;
    PluginCatalog catalog(options.Folders());
    const Song song = LoadSong(songFile, catalog, ReadNamedValues);
    // Possible only after loading, because the plug-in libraries to protect from being overwritten
    // are known only from the song's machines.
    const std::vector<std::filesystem::path> read = FilesRead(songFile, song);
    if (mix) mix->RefuseAnyOf(read);
    RequireMachineArgument(song, arguments.solo, "--solo");

    PlaybackOptions playback;
    playback.tailSamples = SecondsToSamples(arguments.tailSeconds);
    // Left unset without --seconds, so that the song's own length and the tail decide the total.
    if (arguments.seconds) playback.totalSamples = SecondsToSamples(*arguments.seconds);
    playback.solo = arguments.solo;
    ConsoleHostServices services(std::cerr);  // a machine's message does not mix into the summary
    // Locals are destroyed in reverse order, so the song, the playback options and the services
    // declared above outlive the sequencer built from them.
    Sequencer sequencer(song, playback, &services);

    // Stays empty without --stems, which turns the stem loops below into no work at all.
    const std::vector<size_t> stemMachines =
        outputs.stems ? StemMachines(sequencer) : std::vector<size_t>();
    if (outputs.stems && stemMachines.empty()) {
        throw std::runtime_error(songFile + ": no machine reaches the master: there are no stems");
    }
    const std::vector<std::unique_ptr<OutputTarget>> stemTargets =
        outputs.stems ? StemTargets(*outputs.stems, song, stemMachines, format, mix.get(), read)
                      : std::vector<std::unique_ptr<OutputTarget>>();
    std::vector<StemOutput> stems;
    for (size_t i = 0; i < stemMachines.size(); ++i) {
        stems.push_back({stemMachines[i], stemTargets[i].get()});
        // The total length is known beforehand, so a lack of room shows before the first sample is
        // rendered rather than halfway through a long file.
        RequireRoomToRender(sequencer.TotalSamples(), format, *stemTargets[i]);
    }
    if (mix) RequireRoomToRender(sequencer.TotalSamples(), format, *mix);
    NoteWhenSilent(songFile, song, "the render is silence");

    // Taken after loading and checking, so the time reported covers rendering and writing only.
    const auto start = std::chrono::steady_clock::now();
    // Declared outside the block because the summary needs it after the bar is gone. The block's
    // end destroys the bar and so clears its line before anything else is printed.
    RenderedFiles rendered;
    {
        ProgressBar bar;
        rendered =
            RenderToFiles(sequencer, mix.get(), stems, format, GainFactor(arguments.gainDecibels),
                          [&bar](int64_t done, int64_t total) {
                              // Interruption is looked for at each progress report, before the bar
                              // is redrawn.
                              StopIfInterrupted();
                              bar.Update(done, total);
                          });
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double duration = static_cast<double>(sequencer.TotalSamples()) / kSampleRate;

    std::vector<std::string> lines;
    if (mix)
        lines.push_back(FileSummary(mix->Name(), rendered.mix, format, arguments.gainDecibels));
    // The statistics in rendered.stems are read by the same index as the targets, in the order the
    // stems were handed over.
    for (size_t i = 0; i < stems.size(); ++i) {
        lines.push_back(
            FileSummary(stemTargets[i]->Name(), rendered.stems[i], format, arguments.gainDecibels));
    }
    // One file: the time on its line; several: on a line of its own.
    if (lines.size() == 1) {
        lines.back() += ", " + RenderTime(elapsed, duration);
    } else {
        // The size is read before the new line is added, so it counts files only: a mix and three
        // stems give "4 files rendered in ...".
        lines.push_back(fmt::format("{} files {}", lines.size(), RenderTime(elapsed, duration)));
    }
    // Standard output may be the sound itself.
    std::FILE* summary = mix && mix->IsStandardOutput() ? stderr : stdout;
    for (const std::string& line : lines) fmt::print(summary, "{}\n", line);
}

// Runs the whole subcommand. Without --output-dir there is one song, and its failure goes straight
// to the caller; with it, each song is tried in turn and the failures are gathered into one
// exception at the end.
void Render(const RenderArguments& arguments, const HostOptions& options) {
    RequireOneWayOut(arguments);
    if (arguments.outputFolder.empty()) {
        SongOutputs outputs;
        if (!arguments.output.empty()) outputs.mix = arguments.output;
        if (!arguments.stemsFolder.empty()) outputs.stems = arguments.stemsFolder;
        // With -o the format passed here is only a placeholder that RenderSong replaces. For stems
        // alone there is no mix to take a type from, so FolderFormat decides.
        RenderSong(arguments.songs.front(), outputs, arguments,
                   arguments.output.empty() ? FolderFormat(arguments) : AudioFormat(), options);
        return;
    }

    // Several songs, one file each: every name is settled before the first is rendered;
    // a song that fails is told and leaves no file, and the others are still rendered.
    const AudioFormat format = FolderFormat(arguments);
    std::vector<FolderEntry> entries;
    for (const std::string& song : arguments.songs) entries.push_back(SongEntry(song));
    const std::filesystem::path folder = arguments.outputFolder;
    // Clashing names are refused before any song is rendered; otherwise a later song could
    // overwrite an earlier one's file.
    if (const auto clash = FolderClash(folder, entries, format.type)) throw UsageError(*clash);
    MakeOutputFolder(folder);
    const std::vector<std::filesystem::path> files = FilesInFolder(folder, entries, format.type);
    // The highest code ReportFailure has returned so far; it picks the kind of exception thrown at
    // the end.
    int worst = 0;
    std::vector<std::string> failed;
    for (size_t i = 0; i < arguments.songs.size(); ++i) {
        SongOutputs outputs;
        outputs.mix = files[i].string();
        if (!arguments.stemsFolder.empty()) outputs.stems = arguments.stemsFolder;
        try {
            RenderSong(arguments.songs[i], outputs, arguments, format, options);
        } catch (const Interrupted&) {
            // An interruption ends the whole run. Without this clause the one below would count it
            // as a failed song and go on to the next.
            throw;
        } catch (...) {
            worst = std::max(worst, ReportFailure(std::current_exception()));
            failed.push_back(arguments.songs[i]);
        }
    }
    if (failed.empty()) return;
    const std::string message = fmt::format("{} of {} songs not rendered: {}", failed.size(),
                                            arguments.songs.size(), fmt::join(failed, ", "));
    // Each failure was already reported when it happened, so this message only sums up. It is a
    // usage error only if that is the worst code met; otherwise it is a runtime error.
    if (worst == kUsageError) throw UsageError(message);
    throw std::runtime_error(message);
}

}  // namespace

// The options are bound to the fields of a shared RenderArguments, which CLI11 writes while
// parsing, after this function has returned. The callback's copy of the shared pointer keeps them
// alive until then.
void AddRenderSubcommand(CLI::App& app, const HostOptions& options) {
    CLI::App* render = app.add_subcommand("render", "Render a song into a sound file");
    auto arguments = std::make_shared<RenderArguments>();
    render
        ->add_option("SONG", arguments->songs,
                     "Song file; several with --output-dir, one file written for each")
        ->required()
        ->check(ExistingSongFile());
    render
        ->add_option("-o,--output", arguments->output,
                     "Sound file to write, or - for standard output. A device, FIFO or socket "
                     "is written in place as a stream; a link, its target")
        ->type_name("OUT");
    render
        ->add_option("--output-dir", arguments->outputFolder,
                     "Folder to write each song into, as a file named after the song file with "
                     "the type's extension (demo.song: DIR/demo.wav); made when missing")
        ->type_name("DIR");
    render
        ->add_option("--stems", arguments->stemsFolder,
                     "Folder to write one file for each machine the master hears into, named "
                     "after the machine: what it adds to the mix, so that together they are the "
                     "mix; of -o's type, or --type, else wav")
        ->type_name("DIR");
    render
        ->add_option(
            "--type", arguments->type,
            "File type: wav (RF64 beyond 4 GiB), rf64, w64, aiff, flac, ogg (Vorbis), opus, "
            "mp3 or raw (headerless little-endian PCM); by default from the extension, in any "
            "case, and wav into a pipe")
        ->check(CLI::IsMember(FileTypeNames()))
        ->type_name("TYPE");
    render
        ->add_option("--encoding", arguments->encoding,
                     "Samples of the PCM types: float (the default), pcm16 or pcm24 (the "
                     "default for flac and aiff)")
        ->check(CLI::IsMember({"float", "pcm16", "pcm24"}))
        ->type_name("ENC");
    // An optional rather than a number with a default, so that FormatOfType can tell a quality
    // that was asked for from none and refuse it for PCM types.
    render
        ->add_option("--quality", arguments->quality,
                     "Quality of ogg, opus and mp3, from 0 (smallest) to 10 (best); by default the "
                     "encoder's own")
        ->check(NumberWithin(0.0, 10.0, "a quality"))
        ->type_name("Q");
    render
        ->add_option("--rate", arguments->rate,
                     "Samples per second in the file, converted with libsoxr "
                     "(the length to the nearest frame); by default 44100, the samples "
                     "untouched. Opus stays at 48000")
        ->check(NumberWithin(kLowestRate, kHighestRate, "a sample rate in Hz"))
        ->type_name("HZ");
    render
        ->add_option("--gain", arguments->gainDecibels,
                     "Gain in decibels applied to the mix before writing, e.g. -6")
        ->check(NumberWithin(kLowestGainDecibels, kHighestGainDecibels, "a gain in dB"))
        ->type_name("DB");
    render
        ->add_option("--tail", arguments->tailSeconds,
                     "Seconds rendered after the song's end, so releases ring out; 0 to 86400")
        ->capture_default_str()
        ->check(NumberWithin(0.0, kLongestSeconds, "a number of seconds"))
        ->type_name("SECONDS");
    render
        ->add_option("--seconds", arguments->seconds,
                     "Render exactly this many seconds in all, cutting song and tail to fit; 0 "
                     "to 86400")
        ->check(NumberWithin(0.0, kLongestSeconds, "a number of seconds"))
        ->type_name("SECONDS");
    render
        ->add_option("--solo", arguments->solo,
                     "Hear only what passes through this machine on its way to the master")
        ->type_name("MACHINE");
    // options is captured by reference, so the caller must keep it alive until the command line
    // has been parsed and the callback has run.
    render->callback([arguments, &options] { Render(*arguments, options); });
}

}  // namespace host::cli
