// machine-host: a stand-in for the tracker host. It loads machine plug-ins, shows what
// they declare, triggers their command and renders songs with them.
#include <fmt/core.h>
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "host/cli/subcommands.h"
#include "host/song/song_error.h"

int main(int argc, char** argv) {
    CLI::App app{"machine-host: loads machine plug-ins, shows them and renders songs with them"};
    app.require_subcommand(1);
    app.fallthrough();  // program options may follow the subcommand as well

    host::cli::HostOptions options;
    app.add_option(
           "--plugin-path", options.pluginPaths,
           fmt::format("Folder to look for plug-in libraries in, before {} and the "
                       "build's plug-in folder {} (repeatable)",
                       host::kPluginPathVariable, host::PluginFolders::BuildFolder().string()))
        ->type_name("DIR");

    host::cli::AddInfoSubcommand(app, options);
    host::cli::AddCommandSubcommand(app, options);
    host::cli::AddRenderSubcommand(app, options);
    host::cli::AddValidateSubcommand(app, options);
    host::cli::AddPlaySubcommand(app, options);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    } catch (const host::SongError& error) {
        // file:line:column first, so that editors can jump to the place.
        fmt::print(stderr, "{}\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        fmt::print(stderr, "machine-host: error: {}\n", error.what());
        return 1;
    }
    return 0;
}
