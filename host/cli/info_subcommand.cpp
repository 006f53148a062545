// machine-host info LIBRARY: the descriptor and the table of parameters.
#include <fmt/core.h>
#include <memory>
#include <string>

#include "host/cli/subcommands.h"
#include "host/loader/plugin_library.h"

namespace host::cli {
namespace {

// Large enough for any display text; the machine is not told the size.
constexpr size_t kValueTextSize = 256;

std::string TextOrNone(const char* text) { return text ? text : "(none)"; }

std::string KindName(int32_t kind) {
    return kind == machines::kKindGenerator ? "generator" : "effect";
}

// The machine's display text for value, or an empty text when it gives none.
std::string ValueText(machines::Machine& machine, int32_t index, int32_t value) {
    char text[kValueTextSize] = {};
    if (!machine.FormatValue(text, index, value)) return {};
    text[kValueTextSize - 1] = '\0';
    return text;
}

void PrintInfo(const PluginLibrary& library) {
    const machines::PluginDescriptor& info = library.Descriptor();
    fmt::print("{}\n", library.Path().string());
    fmt::print("  name         {}\n", info.name);
    fmt::print("  short name   {}\n", TextOrNone(info.shortName));
    fmt::print("  author       {}\n", TextOrNone(info.author));
    fmt::print("  kind         {} ({})\n", KindName(info.kind), info.kind);
    fmt::print("  version      {}\n", info.version);
    fmt::print("  command      {}\n", TextOrNone(info.commandLabel));
    fmt::print("  layout hint  {}\n", info.layoutHint);
    fmt::print("  parameters   {}\n", info.parameterCount);
    if (info.parameterCount == 0) return;

    // Display texts come from a machine; a new one has host null and needs none.
    MachineInstance machine = library.CreateMachine();
    size_t nameWidth = 4;
    for (int32_t index = 0; index < info.parameterCount; ++index) {
        nameWidth = std::max(nameWidth, std::string(info.parameters[index]->name).size());
    }
    fmt::print("\n  {:>5}  {:<{}}  {:<14}  {:<20}  {}\n", "index", "name", nameWidth, "range",
               "default", "description");
    for (int32_t index = 0; index < info.parameterCount; ++index) {
        const machines::ParameterDescriptor& parameter = *info.parameters[index];
        std::string defaultText = std::to_string(parameter.defaultValue);
        if (const std::string shown = ValueText(*machine.get(), index, parameter.defaultValue);
            !shown.empty()) {
            defaultText += " (" + shown + ")";
        }
        const bool ownDescription =
            parameter.description && std::string(parameter.description) != parameter.name;
        std::string line =
            fmt::format("  {:>5}  {:<{}}  {:<14}  {:<20}  {}", index, parameter.name, nameWidth,
                        fmt::format("{}..{}", parameter.minValue, parameter.maxValue), defaultText,
                        ownDescription ? parameter.description : "");
        line.erase(line.find_last_not_of(' ') + 1);
        fmt::print("{}\n", line);
    }
}

}  // namespace

void AddInfoSubcommand(CLI::App& app, const HostOptions& options) {
    CLI::App* info = app.add_subcommand(
        "info", "Show a plug-in's descriptor and its parameters with range and default");
    auto library = std::make_shared<std::string>();
    info->add_option("LIBRARY", *library, "Plug-in library: a bare name or the path of a file")
        ->required();
    info->callback([library, &options] {
        PrintInfo(PluginLibrary::Load(LibraryArgument(*library, options)));
    });
}

}  // namespace host::cli
