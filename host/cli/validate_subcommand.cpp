// machine-host validate LIBRARY: the validation battery, for any plug-in library of the
// machine format. One line per check and a summary, or the same as one JSON document;
// exit status 1 when a check fails. --list shows the checks without running them.
#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>

#include "host/cli/subcommands.h"
#include "host/loader/dynamic_library.h"
#include "host/loader/name_matching.h"
#include "host/loader/plugin_library.h"
#include "host/validate/battery.h"
#include "host/validate/check.h"
#include "host/validate/check_registry.h"

namespace host::cli {
namespace {

// The parser writes straight into these fields, so each initial value is what a run gets when its
// option is absent. The help texts in AddValidateSubcommand repeat 10, 40 and 600 by hand; change
// both together.
struct ValidateArguments {
    std::string library;
    uint64_t seed = 0;
    // Tells --seed 0 from no --seed at all, since 0 is a valid seed.
    bool seedGiven = false;
    int strictness = validate::kHighestStrictness;
    std::vector<std::string> checks;
    size_t calls = 40;
    bool inProcess = false;
    int timeoutSeconds = 600;
    bool json = false;
    bool list = false;
};

// Digits only, within 64 bits: a sign or an overflow is an error, never wrapped around.
CLI::Validator SeedNumber() {
    // A CLI11 validator accepts by returning an empty string; any other string is the error shown
    // to the user.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            uint64_t value = 0;
            const char* end = text.data() + text.size();
            // from_chars takes no sign and no leading space for an unsigned type. It does stop
            // quietly at the first non-digit, so "12x" parses as 12; comparing stop with end is
            // what refuses the leftover "x".
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            if (!text.empty() && error == std::errc() && stop == end) return {};
            return text + " is not a seed from 0 to 18446744073709551615";
        },
        "N");
}

// One of the battery's check names; for any other, the nearest.
CLI::Validator CheckName() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const std::vector<std::string>& names = validate::CheckNames();
            // The match is exact, case included. DidYouMean ignores case, so a name typed in the
            // wrong case is refused but comes back as the suggestion, at distance 0.
            if (std::find(names.begin(), names.end(), text) != names.end()) return {};
            return "'" + text + "' is not a check" + DidYouMean(text, names) +
                   " (validate --list shows them)";
        },
        "NAME");
}

// These words are also the values of applies_to in the JSON list, so rewording one changes that
// output too. The switch has no default, which lets a compiler that warns about unhandled
// enumerators point here when one is added.
const char* AppliesText(validate::Applies applies) {
    switch (applies) {
        case validate::Applies::kGenerators: return "generators";
        case validate::Applies::kEffects: return "effects";
        case validate::Applies::kAll: break;
    }
    return "all";
}

// Gives the status values of the JSON report. Whatever is neither passed nor failed reads as
// "skip".
const char* StatusText(validate::CheckOutcome::Status status) {
    switch (status) {
        case validate::CheckOutcome::Status::kPassed: return "pass";
        case validate::CheckOutcome::Status::kFailed: return "fail";
        case validate::CheckOutcome::Status::kSkipped: break;
    }
    return "skip";
}

// Works from the registry alone, without opening a library. Both forms walk AllChecks() in the
// same order.
void ListChecks(bool json) {
    if (json) {
        nlohmann::json checks = nlohmann::json::array();
        for (const validate::CheckDefinition& check : validate::AllChecks()) {
            // Each inner pair starts with a string, so nlohmann::json builds an object from the
            // list, not an array of arrays.
            checks.push_back({{"name", check.name},
                              {"title", check.title},
                              {"from_strictness", check.fromStrictness},
                              {"applies_to", AppliesText(check.applies)},
                              {"proves", check.proves}});
        }
        fmt::print("{}\n", nlohmann::json{{"checks", checks}}.dump(2));
        return;
    }
    fmt::print("{:<18} {:<10} {:<11} {}\n", "check", "strictness", "applies to", "proves");
    for (const validate::CheckDefinition& check : validate::AllChecks()) {
        // The strictness range is formatted into one string first, so that the column width pads
        // it as a whole: "4 to 10" is 7 characters and gets 3 spaces.
        fmt::print("{:<18} {:<10} {:<11} {}\n", check.name,
                   fmt::format("{} to {}", check.fromStrictness, validate::kHighestStrictness),
                   AppliesText(check.applies), check.proves);
    }
}

// Takes the seed from battery, not from the arguments, so a seed drawn at random is reported as
// well and the run can be repeated.
nlohmann::json ReportJson(const std::filesystem::path& path,
                          const validate::BatteryOptions& battery,
                          const validate::BatteryResult& result) {
    nlohmann::json checks = nlohmann::json::array();
    for (const validate::CheckOutcome& outcome : result.checks) {
        nlohmann::json entry = {{"name", outcome.name},
                                {"title", outcome.title},
                                {"status", StatusText(outcome.status)},
                                {"detail", outcome.detail}};
        // The replay keys exist only on failed checks; a reader of the report has to look at
        // status before expecting them.
        if (outcome.status == validate::CheckOutcome::Status::kFailed) {
            entry["replay"] = outcome.replay;
            entry["calls"] = outcome.calls;
            entry["earlier_calls"] = outcome.earlierCalls;
        }
        checks.push_back(std::move(entry));
    }
    return {{"library", path.string()},
            {"seed", battery.seed},
            {"strictness", battery.strictness},
            {"checks", checks},
            {"summary",
             {{"passed", result.passed}, {"failed", result.failed}, {"skipped", result.skipped}}}};
}

// Returning normally means success; each kind of failure leaves as an exception, which main()
// turns into the message and the exit status.
void RunValidate(const ValidateArguments& arguments, const HostOptions& options) {
    if (arguments.list) return ListChecks(arguments.json);
    // LIBRARY is not marked as required in the parser, because --list works without it. The demand
    // is made here instead, after the --list branch, with the error type CLI11 itself uses for a
    // missing argument.
    if (arguments.library.empty()) throw CLI::RequiredError("LIBRARY");
    const std::filesystem::path path = LibraryArgument(arguments.library, options);
    // Opened without PluginLibrary's descriptor checks: a faulty descriptor is one of
    // the battery's findings, not a reason to stop before it.
    DynamicLibrary library;
    try {
        // Only the opening is inside the try block; library itself is declared outside, because it
        // has to stay open for the rest of the function.
        library = DynamicLibrary::Open(path);
    } catch (const DynamicLibraryError& error) {
        throw LoadError("plug-in library " + path.string() + ": cannot open: " + error.what());
    }
    // target holds plain pointers to code inside library, valid only while it is open. library is
    // a local of this function, so it closes after RunBattery has returned.
    validate::ValidationTarget target{
        path, library.FunctionNamed<machines::GetInfoFunction>("GetInfo"),
        library.FunctionNamed<machines::CreateMachineFunction>("CreateMachine")};
    // A missing export comes back as a null pointer. Without both functions there is nothing to
    // validate, so this is a load error and not a failed check.
    if (!target.getInfo)
        throw LoadError("plug-in library " + path.string() + ": does not export GetInfo");
    if (!target.createMachine) {
        throw LoadError("plug-in library " + path.string() + ": does not export CreateMachine");
    }

    validate::BatteryOptions battery;
    // random_device yields an unsigned int, 32 bits wide on common platforms, so a seed drawn here
    // is at most 4294967295, although --seed takes the full 64-bit range.
    battery.seed = arguments.seedGiven ? arguments.seed : std::random_device{}();
    battery.strictness = arguments.strictness;
    battery.checks = arguments.checks;
    battery.callsShown = arguments.calls;
    // The option and the setting have opposite senses: isolation is on unless --in-process is
    // given.
    battery.isolate = !arguments.inProcess;
    battery.timeoutSeconds = arguments.timeoutSeconds;
    battery.replayCommand = "machine-host validate " + arguments.library;
    // With --json no stream is handed over, which keeps progress lines out of standard output so
    // that it holds one JSON document.
    const validate::BatteryResult result =
        validate::RunBattery(target, battery, arguments.json ? nullptr : stdout);
    if (arguments.json) fmt::print("{}\n", ReportJson(path, battery, result).dump(2));
    // Pushes the buffered report out before the exception below, so that it precedes the error
    // line main() prints.
    std::fflush(stdout);
    // Skipped checks are left out of the total: 14 passed, 2 failed and 3 skipped reads "2 of 16
    // checks failed". The report has already been printed by now, so the exception adds just the
    // closing line and the exit status.
    if (result.failed > 0) {
        throw std::runtime_error(fmt::format("{} of {} checks failed on {}", result.failed,
                                             result.passed + result.failed, path.string()));
    }
}

}  // namespace

// Only registers the options; the work starts when CLI11 runs the callback. options is kept by
// reference and must therefore outlive the parsing of the command line.
void AddValidateSubcommand(CLI::App& app, const HostOptions& options) {
    CLI::App* command = app.add_subcommand(
        "validate",
        "Check that a plug-in library is safe for a host: descriptor, lifetime, rendering, "
        "no allocation in the audio path, determinism, out-of-range values");
    // CLI11 keeps references to these fields and fills them after this function has returned. The
    // copies of the shared pointer held by the lambdas keep the struct alive for that long.
    auto arguments = std::make_shared<ValidateArguments>();
    command->add_option("LIBRARY", arguments->library,
                        "Plug-in library: a bare name looked up in the plug-in folders, or a path "
                        "(one with a '/', such as ./Other.so)");
    // A function rather than a plain field, because one option has to set both the seed and the
    // flag that says it was given.
    command
        ->add_option_function<std::string>(
            "--seed",
            [arguments](const std::string& seed) {
                // SeedNumber has run by the time this is called, so the text is all digits and
                // fits in 64 bits, and stoull neither stops early nor throws.
                arguments->seed = std::stoull(seed);
                arguments->seedGiven = true;
            },
            "Seed of the random calls, 0 to 18446744073709551615; a failing check prints it "
            "for replay (default: a new one)")
        ->check(SeedNumber())
        ->type_name("N");
    // CLI::Range includes both ends, so the lowest and the highest strictness are accepted.
    command
        ->add_option("--strictness", arguments->strictness,
                     "1 to 10: more and longer runs, and from 4 on values outside the declared "
                     "ranges (default 10)")
        ->check(CLI::Range(validate::kLowestStrictness, validate::kHighestStrictness))
        ->type_name("1..10");
    // Every value is validated on its own and appended to the vector, so one unknown name refuses
    // the whole command line before anything runs.
    command->add_option("--check", arguments->checks, "Run only this check (repeatable)")
        ->check(CheckName())
        ->type_name("NAME");
    command->add_option("--calls", arguments->calls, "Calls to print before a failure (default 40)")
        ->type_name("N");
    // The lower bound of 1 rules out a zero or negative time limit; the upper one, 86400 seconds,
    // is 24 hours.
    command
        ->add_option("--timeout", arguments->timeoutSeconds,
                     "Seconds a check may run before it fails as hung (default 600; not with "
                     "--in-process)")
        ->check(CLI::Range(1, 86400))
        ->type_name("SECONDS");
    command->add_flag("--json", arguments->json,
                      "Print the report (or, with --list, the checks) as one JSON document; the "
                      "schema is in docs/reliability.md");
    command->add_flag("--list", arguments->list,
                      "List every check with its strictness and what it proves, and run none");
    command->add_flag("--in-process", arguments->inProcess,
                      "Run the checks in this process instead of one child process each (for a "
                      "debugger; a crash then ends the whole run)");
    // options is read only when this runs, after parsing has filled in the plug-in folders;
    // copying it here would capture them too early.
    command->callback([arguments, &options] { RunValidate(*arguments, options); });
}

}  // namespace host::cli
