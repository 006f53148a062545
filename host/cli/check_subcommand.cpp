// machine-host check SONG: reads a song and resolves every name in it, as render would,
// without rendering: its length, machines with their plug-ins, patterns and order list;
// --json for programs. A song error fails it with the message render would give.
#include <fmt/core.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/loader/plugin_catalog.h"
#include "host/song/order_list.h"
#include "host/song/sequencer.h"
#include "host/song/song_parser.h"
#include "song_options.h"
#include "subcommands.h"

namespace host::cli {
namespace {

// Parsing fills these arguments, then the callback runs Check, which loads the song through a
// plug-in catalog, builds a Sequencer from it as a last test, and prints the song as text or JSON.
// Both forms take length, steps, kinds, targets and pattern names from the same helpers, so they
// agree. A Song links its parts by index into its own vectors, and the helpers turn these indexes
// into names. Printing comes last, so an exception from loading or from the Sequencer leaves
// standard output empty.
struct CheckArguments {
    std::string song;
    bool json = false;
};

// Order steps the song plays, its repeats of the list counted on: the step of its
// last row, plus one.
int64_t StepsPlayed(const Song& song) {
    const OrderList order(song.order);
    // Without rows there is no last row to locate, so an empty song or list counts as 0 steps.
    if (order.PassRows() == 0 || song.lengthRows == 0) return 0;
    const OrderPlace last = order.Locate(song.lengthRows - 1);
    // Passes and steps count from 0: with a list of 4 steps, a last row in pass 1 at step 2 gives
    // 1 * 4 + 2 + 1 = 7 steps played.
    return last.pass * order.StepCount() + static_cast<int64_t>(last.step) + 1;
}

// The cast comes before the division, so the fraction of a second is kept.
double LengthSeconds(const Song& song) {
    return static_cast<double>(song.LengthSamples()) / kSampleRate;
}

// Where a machine's output goes: the effects it feeds, then the master.
std::vector<std::string> Targets(const Song& song, const SongMachine& machine) {
    // The master always comes last; a machine that feeds nothing gives an empty list.
    std::vector<std::string> targets;
    for (const size_t output : machine.outputs) targets.push_back(song.machines[output].name);
    if (machine.feedsMaster) targets.emplace_back("master");
    return targets;
}

// Names keep the order the step holds them in, and a pattern held twice is named twice. The
// indexes are not checked here, so they must already fit song.patterns.
std::vector<std::string> StepPatterns(const Song& song, const OrderStep& step) {
    std::vector<std::string> names;
    for (const size_t pattern : step.patterns) names.push_back(song.patterns[pattern].name);
    return names;
}

const char* KindName(const SongMachine& machine) {
    return machine.IsGenerator() ? "generator" : "effect";
}

// An effect has no tracks of its own: nothing is said.
std::string TracksText(const SongMachine& machine) {
    if (!machine.IsGenerator()) return {};
    // Only a count of exactly 1 drops the plural: "1 track", but "0 tracks" and "8 tracks".
    return fmt::format("{} track{}", machine.trackCount, machine.trackCount == 1 ? "" : "s");
}

// ordered_json keeps keys in the order they are inserted, so the order written here is the order
// programs and readers see.
nlohmann::ordered_json ToJson(const std::string& file, const Song& song) {
    // Starting from an explicit array makes an empty list print as [] and not as null.
    nlohmann::ordered_json machines = nlohmann::ordered_json::array();
    for (const SongMachine& machine : song.machines) {
        // The library turns a braced list of pairs that each start with a string into an object.
        // Unlike the text form, "tracks" is written for effects too.
        machines.push_back({{"name", machine.name},
                            {"plugin", machine.libraryName},
                            {"library", machine.library->Path().string()},
                            {"kind", KindName(machine)},
                            {"tracks", machine.trackCount},
                            {"to", Targets(song, machine)}});
    }
    nlohmann::ordered_json patterns = nlohmann::ordered_json::array();
    for (const Pattern& pattern : song.patterns) {
        patterns.push_back({{"name", pattern.name},
                            {"machine", song.machines[pattern.machine].name},
                            {"rows", pattern.length}});
    }
    nlohmann::ordered_json order = nlohmann::ordered_json::array();
    for (size_t index = 0; index < song.order.size(); ++index) {
        const OrderStep step = song.order[index];
        order.push_back({{"patterns", StepPatterns(song, step)}, {"rows", step.rowCount}});
    }
    // "length" covers the song as played, while "order" holds the list once: a list of 4 steps
    // played twice gives 8 under "steps" and 4 entries under "order". The three arrays are moved
    // in and must not be used afterwards.
    return {{"song", file},
            {"title", song.title},
            {"tempo", song.beatsPerMinute},
            {"rowsPerBeat", song.rowsPerBeat},
            {"blockSize", song.blockSize},
            {"length",
             {{"seconds", LengthSeconds(song)},
              {"samples", song.LengthSamples()},
              {"steps", StepsPlayed(song)},
              {"rows", song.lengthRows}}},
            {"machines", std::move(machines)},
            {"patterns", std::move(patterns)},
            {"order", std::move(order)}};
}

// The widest of the names, at least the heading's.
template <typename Item, typename Name>
size_t Width(const std::vector<Item>& items, Name name, size_t heading) {
    // Starting from the heading gives an empty list a usable width: names of 3 and 7 bytes with a
    // heading of 4 give 7, no names give 4.
    size_t width = heading;
    for (const Item& item : items) width = std::max(width, name(item).size());
    return width;
}

void PrintSong(const std::string& file, const Song& song) {
    fmt::print("{}{}\n", file, song.title.empty() ? "" : ": " + song.title);
    fmt::print("  length     {:.2f} s ({} samples), {} steps, {} rows\n", LengthSeconds(song),
               song.LengthSamples(), StepsPlayed(song), song.lengthRows);
    fmt::print("  tempo      {} bpm, {} rows a beat, blocks of {} samples\n", song.beatsPerMinute,
               song.rowsPerBeat, song.blockSize);

    // The lambda names its return type as a reference because it would otherwise copy each string
    // just to measure it.
    const size_t machineWidth = Width(
        song.machines, [](const SongMachine& m) -> const std::string& { return m.name; }, 4);
    const size_t pluginWidth = Width(
        song.machines, [](const SongMachine& m) -> const std::string& { return m.libraryName; }, 6);
    fmt::print("\n  machines   {}\n", song.machines.size());
    for (const SongMachine& machine : song.machines) {
        // Each {:<{}} takes the text first and its width from the next argument, so the two must
        // stay side by side. fmt::join only refers to the vector Targets returns, which lives
        // until this call ends.
        fmt::print("    {:<{}}  {:<{}}  {:<9}  {:>9}  to {}\n", machine.name, machineWidth,
                   machine.libraryName, pluginWidth, KindName(machine), TracksText(machine),
                   fmt::join(Targets(song, machine), ", "));
    }

    const size_t patternWidth = Width(
        song.patterns, [](const Pattern& p) -> const std::string& { return p.name; }, 4);
    fmt::print("\n  patterns   {}\n", song.patterns.size());
    for (const Pattern& pattern : song.patterns) {
        // The machine column reuses the width measured for the machine table, since these names
        // come from the same list.
        fmt::print("    {:<{}}  {:<{}}  {:>3} rows\n", pattern.name, patternWidth,
                   song.machines[pattern.machine].name, machineWidth, pattern.length);
    }

    fmt::print("\n  order      {} steps\n", song.order.size());
    // Counted from 1, as play's display and its --from count them.
    for (size_t step = 0; step < song.order.size(); ++step) {
        fmt::print("    {:>3}  {:>3} rows  {}\n", step + 1, song.order[step].rowCount,
                   fmt::join(StepPatterns(song, song.order[step]), " "));
    }
}

void Check(const CheckArguments& arguments, const HostOptions& options) {
    // Locals are destroyed in reverse order, so the sequencer goes first, then the song, and the
    // catalog they were built from last.
    PluginCatalog catalog(options.Folders());
    const Song song = LoadSong(arguments.song, catalog, ReadNamedValues);
    // Making the machines finds what render would find before its first sample.
    const Sequencer sequencer(song, PlaybackOptions{});
    if (arguments.json) {
        // By default dump throws on text that is not valid UTF-8; the replace handler writes a
        // replacement character instead, so an odd name does not stop the output.
        fmt::print("{}\n",
                   ToJson(arguments.song, song)
                       .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    } else {
        PrintSong(arguments.song, song);
    }
}

}  // namespace

void AddCheckSubcommand(CLI::App& app, const HostOptions& options) {
    CLI::App* check = app.add_subcommand(
        "check",
        "Read a song and resolve its machines, without rendering: its length, machines, "
        "patterns and order list");
    // The options are bound to these fields now but filled at parsing, after this function has
    // returned; the callback's shared pointer keeps them alive until then.
    auto arguments = std::make_shared<CheckArguments>();
    check->add_option("SONG", arguments->song, "Song file")->required()->check(ExistingSongFile());
    check->add_flag("--json", arguments->json, "Print the song as JSON");
    // options is held by reference, so the caller must keep it alive until parsing is over.
    check->callback([arguments, &options] { Check(*arguments, options); });
}

}  // namespace host::cli
