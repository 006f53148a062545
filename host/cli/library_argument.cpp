#include <system_error>

#include "host/cli/subcommands.h"
#include "host/loader/plugin_library.h"

namespace host::cli {

std::filesystem::path LibraryArgument(const std::string& argument, const HostOptions& options) {
    std::error_code error;
    if (!PluginFolders::IsBareName(argument) || std::filesystem::is_regular_file(argument, error)) {
        return argument;
    }
    const PluginFolders folders = options.Folders();
    if (auto path = folders.Find(argument)) return *path;
    throw LoadError("no plug-in library " + PluginFolders::FileName(argument) +
                    " in the plug-in folders " + folders.Describe());
}

}  // namespace host::cli
