// machine-host render SONG -o OUT: plays a song through its machines into a sound file.
#include <fmt/core.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "host/cli/progress_bar.h"
#include "host/cli/subcommands.h"
#include "host/loader/console_host_services.h"
#include "host/loader/plugin_catalog.h"
#include "host/song/audio_file.h"
#include "host/song/render_budget.h"
#include "host/song/render_to_file.h"
#include "host/song/sequencer.h"
#include "host/song/song_parser.h"

namespace host::cli {
namespace {

struct RenderArguments {
    std::string song;
    std::string output;
    std::string type;
    std::string encoding;
    double tailSeconds = 2.0;
    std::optional<double> seconds;
    std::optional<std::string> solo;
};

int64_t SecondsToSamples(double seconds) {
    return static_cast<int64_t>(std::llround(seconds * static_cast<double>(kSampleRate)));
}

AudioFormat ChosenFormat(const RenderArguments& arguments) {
    AudioFormat format;
    if (!arguments.type.empty()) {
        format.type = *FileTypeNamed(arguments.type);
    } else if (std::filesystem::path(arguments.output).extension() == ".flac") {
        format.type = FileType::kFlac;
    }
    if (!arguments.encoding.empty()) {
        format.encoding = *SampleEncodingNamed(arguments.encoding);
    } else if (format.type == FileType::kFlac) {
        format.encoding = SampleEncoding::kPcm24;
    }
    return format;
}

std::string Decibels(double peak) {
    if (peak <= 0.0) return "-inf dBFS";
    return fmt::format("{:.1f} dBFS", 20.0 * std::log10(peak));
}

void Render(const RenderArguments& arguments, const HostOptions& options) {
    const AudioFormat format = ChosenFormat(arguments);
    PluginCatalog catalog(options.Folders());
    const Song song = [&] {
        MachineValueNames valueNames;  // its machines are needed while reading only
        return LoadSong(arguments.song, catalog, valueNames);
    }();

    PlaybackOptions playback;
    playback.tailSamples = SecondsToSamples(arguments.tailSeconds);
    if (arguments.seconds) playback.totalSamples = SecondsToSamples(*arguments.seconds);
    playback.solo = arguments.solo;
    ConsoleHostServices services(std::cerr);  // a machine's message does not mix into the summary
    Sequencer sequencer(song, playback, &services);
    RequireRoomToRender(sequencer.TotalSamples(), format, arguments.output);

    const auto start = std::chrono::steady_clock::now();
    AudioStatistics statistics;
    {
        ProgressBar bar;
        statistics = RenderToFile(sequencer, arguments.output, format,
                                  [&bar](int64_t done, int64_t total) { bar.Update(done, total); });
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double duration = static_cast<double>(statistics.frames) / kSampleRate;

    std::string summary = fmt::format("{}: {:.2f} s, {} {}, peak {:.4f} ({})", arguments.output,
                                      duration, Name(format.type), Name(format.encoding),
                                      statistics.peak, Decibels(statistics.peak));
    if (format.encoding != SampleEncoding::kFloat32) {
        summary += fmt::format(", {} samples clipped", statistics.clippedSamples);
    }
    summary += fmt::format(", rendered in {:.2f} s", elapsed);
    if (elapsed > 0.0) summary += fmt::format(" ({:.1f}x real time)", duration / elapsed);
    fmt::print("{}\n", summary);
}

}  // namespace

void AddRenderSubcommand(CLI::App& app, const HostOptions& options) {
    CLI::App* render = app.add_subcommand("render", "Render a song into a sound file");
    auto arguments = std::make_shared<RenderArguments>();
    render->add_option("SONG", arguments->song, "Song file")->required()->check(CLI::ExistingFile);
    render->add_option("-o,--output", arguments->output, "Sound file to write")
        ->required()
        ->type_name("OUT");
    render
        ->add_option("--type", arguments->type,
                     "File type; by default flac for a .flac name, "
                     "wav otherwise")
        ->check(CLI::IsMember({"wav", "flac"}));
    render
        ->add_option("--encoding", arguments->encoding,
                     "Samples: float (the default for wav), pcm16 or pcm24 (the default for "
                     "flac)")
        ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
    render
        ->add_option("--tail", arguments->tailSeconds,
                     "Seconds rendered after the song's end, so releases ring out")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    render
        ->add_option("--seconds", arguments->seconds,
                     "Render exactly this many seconds in all, cutting song and tail to fit")
        ->check(CLI::NonNegativeNumber);
    render
        ->add_option("--solo", arguments->solo,
                     "Hear only what passes through this machine on its way to the master")
        ->type_name("MACHINE");
    render->callback([arguments, &options] { Render(*arguments, options); });
}

}  // namespace host::cli
