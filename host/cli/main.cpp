// machine-host: a stand-in for the tracker host. It loads machine plug-ins, shows what
// they declare, triggers their command and renders songs with them.
#include <fmt/core.h>
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "host/cli/failure_report.h"
#include "host/cli/interruption.h"
#include "host/loader/name_matching.h"
#include "subcommands.h"

namespace {

constexpr const char* kExitStatusHelp =
    "Exit status: 0 on success; 1 on failure (a song error, a plug-in that does not load, a "
    "failed check, a write error); 2 for a usage error; 128 + N when signal N stopped the "
    "program, e.g. 130 for Ctrl-C.";

// The running program itself, from which the plug-ins that came with it are found.
std::filesystem::path ProgramPath(const char* argv0) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) path = std::filesystem::absolute(argv0, error);
    return path;
}

// Long options as they are written: "--output".
std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
    return names;
}

// The parser's complaint, where it can say more: which subcommand or option was
// probably meant.
std::string ParseErrorMessage(const CLI::App& app, const CLI::ParseError& error, int argc,
                              char** argv) {
    const std::vector<CLI::App*> parsed = app.get_subcommands();
    if (parsed.empty()) {
        std::vector<std::string> names;
        for (const CLI::App* subcommand : app.get_subcommands({})) {
            names.push_back(subcommand->get_name());
        }
        // The words before the subcommand: the program's options, then where the
        // subcommand was expected.
        const std::vector<std::string> programNames = OptionNames(app);
        for (int i = 1; i < argc; ++i) {
            const std::string word = argv[i];
            if (word.empty() || word[0] != '-') {
                return fmt::format("unknown subcommand '{}'{}", word,
                                   host::DidYouMean(word, names));
            }
            const std::string option = word.substr(0, word.find('='));
            if (std::find(programNames.begin(), programNames.end(), option) == programNames.end()) {
                return fmt::format("unknown option '{}'{}", option,
                                   host::DidYouMean(option, programNames));
            }
            if (app.get_option(option)->get_type_size() > 0 && option == word) ++i;  // its value
        }
        return fmt::format("a subcommand is required: {}", fmt::join(names, ", "));
    }
    {
        // Words the subcommand does not take fall through to the program; an unknown
        // option among them is told first, whatever else is wrong.
        const CLI::App& subcommand = *parsed.back();
        for (const std::string& extra : app.remaining(true)) {
            if (extra.rfind("--", 0) != 0) continue;
            std::vector<std::string> names = OptionNames(subcommand);
            const std::vector<std::string> programNames = OptionNames(app);
            names.insert(names.end(), programNames.begin(), programNames.end());
            const std::string option = extra.substr(0, extra.find('='));
            // Written after the subcommand's name, it was meant for the subcommand.
            const auto word = [&](const std::string& text) {
                return std::find(argv + 1, argv + argc, text) - argv;
            };
            const std::string whose = word(extra) > word(subcommand.get_name())
                                          ? " of " + subcommand.get_name()
                                          : std::string();
            return fmt::format("unknown option '{}'{}{}", option, whose,
                               host::DidYouMean(option, names));
        }
    }
    return error.what();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"machine-host: loads machine plug-ins, shows them and renders songs with them"};
    app.require_subcommand(1);
    app.fallthrough();  // program options may follow the subcommand as well
    app.set_version_flag("--version", "machine-host " MACHINE_HOST_VERSION);
    app.footer(kExitStatusHelp);

    host::cli::HostOptions options;
    options.ownPluginFolder = host::PluginFolders::BesideProgram(ProgramPath(argv[0]));
    app.add_option("--plugin-path", options.pluginPaths,
                   fmt::format("Folder to look for plug-in libraries in, before {} and the "
                               "program's own plug-in folder {} (repeatable)",
                               host::kPluginPathVariable, options.ownPluginFolder.string()))
        ->type_name("DIR");

    host::cli::AddInfoSubcommand(app, options);
    host::cli::AddListSubcommand(app, options);
    host::cli::AddCommandSubcommand(app, options);
    host::cli::AddRenderSubcommand(app, options);
    host::cli::AddCheckSubcommand(app, options);
    host::cli::AddValidateSubcommand(app, options);
    host::cli::AddPlaySubcommand(app, options);

    host::cli::CatchInterruptions();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& request) {
        return app.exit(request);
    } catch (const CLI::CallForAllHelp& request) {
        return app.exit(request);
    } catch (const CLI::CallForVersion& request) {
        return app.exit(request);
    } catch (const CLI::ParseError& error) {
        return host::cli::ReportUsageFailure(ParseErrorMessage(app, error, argc, argv));
    } catch (...) {
        return host::cli::ReportFailure(std::current_exception());
    }
    return 0;
}
