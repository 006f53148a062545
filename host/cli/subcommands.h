// machine-host's subcommands. Each lives in a file of its own and adds itself to the
// program through one function declared here; main() calls them in order.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/loader/plugin_folders.h"

namespace host::cli {

// Options of the program as a whole, filled in while the command line is parsed and
// read by the subcommands when they run.
struct HostOptions {
    std::vector<std::filesystem::path> pluginPaths;
    std::filesystem::path ownPluginFolder;  // the plug-ins that came with the program

    // The plug-in folders: --plugin-path, then MACHINE_HOST_PLUGIN_PATH, then the
    // program's own plug-in folder.
    PluginFolders Folders() const { return PluginFolders::Standard(pluginPaths, ownPluginFolder); }
};

// A command line that asks for something impossible, found only once the subcommand
// runs (e.g. an output name whose type is unknown): exit status 2, as for any other
// usage error.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A subcommand's callback throws std::exception on failure; main() prints what() on
// one line and exits with status 1 (2 for a UsageError).
void AddInfoSubcommand(CLI::App& app, const HostOptions& options);
void AddListSubcommand(CLI::App& app, const HostOptions& options);
void AddCommandSubcommand(CLI::App& app, const HostOptions& options);
void AddRenderSubcommand(CLI::App& app, const HostOptions& options);
void AddCheckSubcommand(CLI::App& app, const HostOptions& options);
void AddValidateSubcommand(CLI::App& app, const HostOptions& options);
// play and devices.
void AddPlaySubcommand(CLI::App& app, const HostOptions& options);

// The library a LIBRARY argument means: one with a '/' is the path of a library file, a
// bare name is looked up in the plug-in folders (and only there), anything else is an
// error.
std::filesystem::path LibraryArgument(const std::string& argument, const HostOptions& options);

}  // namespace host::cli
