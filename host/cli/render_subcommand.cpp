// machine-host render SONG -o OUT: plays a song through its machines into a sound file.
#include <fmt/core.h>
#include <fmt/format.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "host/cli/interruption.h"
#include "host/cli/machine_argument.h"
#include "host/cli/silent_song.h"
#include "host/loader/console_host_services.h"
#include "host/loader/plugin_catalog.h"
#include "host/output/audio_file.h"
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

struct RenderArguments {
    std::string song;
    std::string output;
    std::string type;
    std::string encoding;
    std::optional<double> quality;
    std::optional<int> rate;
    double gainDecibels = 0.0;
    double tailSeconds = 2.0;
    std::optional<double> seconds;
    std::optional<std::string> solo;
};

std::string Decibels(double peak) {
    if (peak <= 0.0) return "-inf dBFS";
    return fmt::format("{:.1f} dBFS", 20.0 * std::log10(peak));
}

std::string FormatName(const AudioFormat& format) {
    std::string name = IsLossy(format.type)
                           ? std::string(Name(format.type))
                           : fmt::format("{} {}", Name(format.type), Name(format.encoding));
    if (format.rate) name += fmt::format(" {} Hz", FileRate(format));
    return name;
}

void Render(const RenderArguments& arguments, const HostOptions& options) {
    OutputTarget target(arguments.output);
    AudioFormat format = ChosenFormat(arguments.output, target, arguments.type, arguments.encoding,
                                      arguments.quality, true);
    format.rate = arguments.rate;
    PluginCatalog catalog(options.Folders());
    const Song song = LoadSong(arguments.song, catalog, ReadNamedValues);
    target.RefuseAnyOf(FilesRead(arguments.song, song));
    RequireMachineArgument(song, arguments.solo, "--solo");

    PlaybackOptions playback;
    playback.tailSamples = SecondsToSamples(arguments.tailSeconds);
    if (arguments.seconds) playback.totalSamples = SecondsToSamples(*arguments.seconds);
    playback.solo = arguments.solo;
    ConsoleHostServices services(std::cerr);  // a machine's message does not mix into the summary
    Sequencer sequencer(song, playback, &services);
    RequireRoomToRender(sequencer.TotalSamples(), format, target);
    NoteWhenSilent(arguments.song, song, "the render is silence");

    const auto start = std::chrono::steady_clock::now();
    AudioStatistics statistics;
    {
        ProgressBar bar;
        statistics = RenderToFile(sequencer, target, format, GainFactor(arguments.gainDecibels),
                                  [&bar](int64_t done, int64_t total) {
                                      StopIfInterrupted();
                                      bar.Update(done, total);
                                  });
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double duration = static_cast<double>(statistics.frames) / kSampleRate;

    std::string summary =
        fmt::format("{}: {:.2f} s, {}, peak {:.4f} ({})", EscapedForTerminal(arguments.output),
                    duration, FormatName(format), statistics.peak, Decibels(statistics.peak));
    if (statistics.limited) {
        summary += fmt::format(", {} samples clipped", statistics.aboveFullScale);
    } else if (statistics.aboveFullScale > 0) {
        summary += fmt::format(", {} samples above full scale", statistics.aboveFullScale);
    }
    if (arguments.gainDecibels != 0.0) {
        summary += fmt::format(" after {:+.1f} dB gain", arguments.gainDecibels);
    }
    summary += fmt::format(", rendered in {:.2f} s", elapsed);
    if (elapsed > 0.0) summary += fmt::format(" ({:.1f}x real time)", duration / elapsed);
    // Standard output may be the sound itself.
    fmt::print(target.IsStandardOutput() ? stderr : stdout, "{}\n", summary);
}

}  // namespace

void AddRenderSubcommand(CLI::App& app, const HostOptions& options) {
    CLI::App* render = app.add_subcommand("render", "Render a song into a sound file");
    auto arguments = std::make_shared<RenderArguments>();
    render->add_option("SONG", arguments->song, "Song file")->required()->check(ExistingSongFile());
    render
        ->add_option("-o,--output", arguments->output,
                     "Sound file to write, or - for standard output. A device, FIFO or socket "
                     "is written in place as a stream; a link, its target")
        ->required()
        ->type_name("OUT");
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
    render->callback([arguments, &options] { Render(*arguments, options); });
}

}  // namespace host::cli
