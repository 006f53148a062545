// machine-host info LIBRARY: the descriptor and the table of parameters, with every
// named value; --json for programs.
#include <fmt/core.h>
#include <algorithm>
#include <memory>
#include <string>

#include "host/cli/plugin_description.h"
#include "host/loader/plugin_library.h"
#include "host/song/song_text.h"
#include "subcommands.h"

namespace host::cli {
namespace {

// Parsing fills these arguments, then the callback loads the one library, has Describe turn it
// into a PluginDescription, and prints that as JSON or through PrintInfo. Both forms read the same
// description, so neither asks the library itself. PrintInfo writes the descriptor's fields first
// and then one table row per parameter.
struct InfoArguments {
    std::string library;
    bool json = false;
};

std::string OrNone(const std::optional<std::string>& text) { return text ? *text : "(none)"; }

// The descriptor's own description, where it says more than the name, and what the
// parameter reference says the parameter does.
std::string DescriptionText(const ParameterDescription& parameter) {
    // The colon appears only between two texts: "Cutoff" with the help "Sets the filter" gives
    // "Cutoff: Sets the filter", while the help alone stands without it. With neither, the result
    // is empty.
    std::string text = parameter.description.value_or("");
    if (parameter.help) text += (text.empty() ? "" : ": ") + *parameter.help;
    return text;
}

void PrintInfo(const PluginDescription& info) {
    fmt::print("{}\n", EscapedForTerminal(info.path));
    fmt::print("  name         {}\n", info.name);
    fmt::print("  short name   {}\n", OrNone(info.shortName));
    fmt::print("  author       {}\n", OrNone(info.author));
    fmt::print("  kind         {} ({})\n", info.kind, info.kindCode);
    fmt::print("  version      {}\n", info.version);
    fmt::print("  command      {}\n", OrNone(info.commandLabel));
    fmt::print("  layout hint  {}\n", info.layoutHint);
    fmt::print("  parameters   {}\n", info.parameters.size());
    // A plug-in without parameters ends here, so no table heading is printed over nothing.
    if (info.parameters.empty()) return;

    // 4 is the length of the heading "name", the least this column can take.
    size_t nameWidth = 4;
    for (const ParameterDescription& parameter : info.parameters) {
        nameWidth = std::max(nameWidth, parameter.name.size());
    }
    fmt::print("\n  {:>5}  {:<{}}  {:<14}  {:<20}  {}\n", "index", "name", nameWidth, "range",
               "default", "description");
    for (const ParameterDescription& parameter : info.parameters) {
        // The number always shows, and the plug-in's text for it is added only when there is one:
        // "64 (50 %)" or just "64".
        std::string defaultText = std::to_string(parameter.defaultValue);
        if (parameter.defaultText && !parameter.defaultText->empty()) {
            defaultText += " (" + *parameter.defaultText + ")";
        }
        // The range is formatted to a string of its own first, so that the padding to 14 applies
        // to the whole of "0..127" and not to one of its numbers.
        std::string line =
            fmt::format("  {:>5}  {:<{}}  {:<14}  {:<20}  {}", parameter.index, parameter.name,
                        nameWidth, fmt::format("{}..{}", parameter.minValue, parameter.maxValue),
                        defaultText, DescriptionText(parameter));
        // With no description the padding of the default column would end the line in spaces. The
        // index is always there, so a character other than a space is always found.
        line.erase(line.find_last_not_of(' ') + 1);
        fmt::print("{}\n", line);
        // The names a song may use for the values, under the parameter's name.
        if (parameter.namedValues.size() > 1) {
            // Joined as number and name, such as "0 Off, 1 On".
            std::string values;
            for (const NamedValue& named : parameter.namedValues) {
                if (!values.empty()) values += ", ";
                values += fmt::format("{} {}", named.value, named.text);
            }
            // The empty text padded to 5 fills the index column, which puts the values under the
            // name.
            fmt::print("  {:>5}  {}\n", "", values);
        }
    }
}

}  // namespace

void AddInfoSubcommand(CLI::App& app, const HostOptions& options) {
    CLI::App* info = app.add_subcommand(
        "info",
        "Show a plug-in's descriptor and its parameters with range, default and the "
        "names of their values");
    // Shared with the callback, because parsing writes to these fields after this function has
    // returned.
    auto arguments = std::make_shared<InfoArguments>();
    info->add_option("LIBRARY", arguments->library,
                     "Plug-in library: a bare name or the path of a file")
        ->required();
    info->add_flag("--json", arguments->json,
                   "Print the descriptor as JSON (schema in the README)");
    // options is captured by reference and read only when the callback runs, so it must outlive
    // the parsing.
    info->callback([arguments, &options] {
        const PluginLibrary library =
            PluginLibrary::Load(LibraryArgument(arguments->library, options));
        const PluginDescription description = Describe(library);
        if (arguments->json) {
            // Text that is not valid UTF-8 gets replacement characters here, where dump would by
            // default throw.
            fmt::print("{}\n",
                       ToJson(description)
                           .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        } else {
            PrintInfo(description);
        }
    });
}

}  // namespace host::cli
