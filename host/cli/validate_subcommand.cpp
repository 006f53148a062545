// machine-host validate LIBRARY: the validation battery, for any plug-in library of the
// machine format. One line per check and a summary; exit status 1 when a check fails.
#include <fmt/core.h>

#include <charconv>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "host/cli/subcommands.h"
#include "host/loader/dynamic_library.h"
#include "host/loader/plugin_library.h"
#include "host/validate/battery.h"
#include "host/validate/check.h"

namespace host::cli {
namespace {

struct ValidateArguments {
    std::string library;
    uint64_t seed = 0;
    bool seedGiven = false;
    int strictness = validate::kHighestStrictness;
    std::vector<std::string> checks;
    size_t calls = 40;
    bool inProcess = false;
};

// Digits only, within 64 bits: a sign or an overflow is an error, never wrapped around.
CLI::Validator SeedNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            uint64_t value = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            if (!text.empty() && error == std::errc() && stop == end) return {};
            return text + " is not a seed from 0 to 18446744073709551615";
        },
        "N");
}

void RunValidate(const ValidateArguments& arguments, const HostOptions& options) {
    const std::filesystem::path path = LibraryArgument(arguments.library, options);
    // Opened without PluginLibrary's descriptor checks: a faulty descriptor is one of
    // the battery's findings, not a reason to stop before it.
    DynamicLibrary library;
    try {
        library = DynamicLibrary::Open(path);
    } catch (const DynamicLibraryError& error) {
        throw LoadError("plug-in library " + path.string() + ": cannot open: " + error.what());
    }
    validate::ValidationTarget target{
        path, library.FunctionNamed<machines::GetInfoFunction>("GetInfo"),
        library.FunctionNamed<machines::CreateMachineFunction>("CreateMachine")};
    if (!target.getInfo)
        throw LoadError("plug-in library " + path.string() + ": does not export GetInfo");
    if (!target.createMachine) {
        throw LoadError("plug-in library " + path.string() + ": does not export CreateMachine");
    }

    validate::BatteryOptions battery;
    battery.seed = arguments.seedGiven ? arguments.seed : std::random_device{}();
    battery.strictness = arguments.strictness;
    battery.checks = arguments.checks;
    battery.callsShown = arguments.calls;
    battery.isolate = !arguments.inProcess;
    battery.replayCommand = "machine-host validate " + arguments.library;
    const validate::BatteryResult result = validate::RunBattery(target, battery, stdout);
    std::fflush(stdout);
    if (result.failed > 0) {
        throw std::runtime_error(fmt::format("{} of {} checks failed on {}", result.failed,
                                             result.passed + result.failed, path.string()));
    }
}

}  // namespace

void AddValidateSubcommand(CLI::App& app, const HostOptions& options) {
    CLI::App* command = app.add_subcommand(
        "validate",
        "Check that a plug-in library is safe for a host: descriptor, lifetime, rendering, "
        "no allocation in the audio path, determinism, out-of-range values");
    auto arguments = std::make_shared<ValidateArguments>();
    command
        ->add_option("LIBRARY", arguments->library,
                     "Plug-in library: a bare name or the path of a file")
        ->required();
    command
        ->add_option_function<std::string>(
            "--seed",
            [arguments](const std::string& seed) {
                arguments->seed = std::stoull(seed);
                arguments->seedGiven = true;
            },
            "Seed of the random calls, 0 to 18446744073709551615; a failing check prints it "
            "for replay (default: a new one)")
        ->check(SeedNumber())
        ->type_name("N");
    command
        ->add_option("--strictness", arguments->strictness,
                     "1 to 10: more and longer runs, and from 4 on values outside the declared "
                     "ranges (default 10)")
        ->check(CLI::Range(validate::kLowestStrictness, validate::kHighestStrictness))
        ->type_name("1..10");
    command->add_option("--check", arguments->checks, "Run only this check (repeatable)")
        ->check(CLI::IsMember(validate::CheckNames()))
        ->type_name("NAME");
    command->add_option("--calls", arguments->calls, "Calls to print before a failure (default 40)")
        ->type_name("N");
    command->add_flag("--in-process", arguments->inProcess,
                      "Run the checks in this process instead of one child process each (for a "
                      "debugger; a crash then ends the whole run)");
    command->callback([arguments, &options] { RunValidate(*arguments, options); });
}

}  // namespace host::cli
