#include <fmt/format.h>

#include "host/cli/subcommands.h"
#include "host/loader/plugin_library.h"

namespace host::cli {

std::filesystem::path LibraryArgument(const std::string& argument, const HostOptions& options) {
    // As shells and the dynamic loader tell them apart: a path has a '/'. A bare name is
    // looked up in the plug-in folders only, never in the working folder, where a file
    // called "Velvane" may have come with a downloaded song.
    if (argument.find('/') != std::string::npos) return argument;
    if (!PluginFolders::IsBareName(argument)) {
        throw LoadError(
            fmt::format("'{}' is neither a plug-in name (letters, digits, '_' and "
                        "'-') nor a path: write ./{} for a library in this folder",
                        argument, argument));
    }
    const PluginFolders folders = options.Folders();
    if (auto path = folders.Find(argument)) return *path;
    throw LoadError(folders.NotFoundMessage(argument));
}

}  // namespace host::cli
