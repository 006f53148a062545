// Where the host looks for plug-in libraries. Songs and the command line name a
// plug-in by its bare library name only, so that nothing can make the host load code
// from a place the user did not choose.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Environment variable with further plug-in folders, separated like PATH.
inline constexpr const char* kPluginPathVariable = "MACHINE_HOST_PLUGIN_PATH";

class PluginFolders {
public:
    explicit PluginFolders(std::vector<std::filesystem::path> folders)
        : folders_(std::move(folders)) {}

    // The folders in search order: those named on the command line, then those in
    // MACHINE_HOST_PLUGIN_PATH, then ownFolder, the plug-ins that came with the program.
    static PluginFolders Standard(const std::vector<std::filesystem::path>& fromCommandLine,
                                  const std::filesystem::path& ownFolder);

    // The plug-in folder that came with the program at programPath, found from the
    // program's own place and never from where it was built: PREFIX/bin's program
    // uses PREFIX/lib/machine-host/plugins once installed, and a program in the build
    // tree uses the build's plug-in folder.
    static std::filesystem::path BesideProgram(const std::filesystem::path& programPath);

    // A bare library name: letters, digits, '_' and '-', no folder, no suffix.
    static bool IsBareName(std::string_view name);

    // File name of the library called name on this platform, e.g. "Ostrel.so".
    static std::string FileName(std::string_view name);

    // The first folder's library called name; failing that, the library whose name
    // differs from it only in case, when just one name does (so "velvane" finds
    // Velvane.so, whose stem is then the canonical name); else nothing.
    std::optional<std::filesystem::path> Find(std::string_view name) const;

    // Why Find found no library called name, with the nearest library name there is.
    std::string NotFoundMessage(std::string_view name) const;

    // The libraries of one folder a bare name can load, sorted by file name.
    static std::vector<std::filesystem::path> LibrariesIn(const std::filesystem::path& folder);

    const std::vector<std::filesystem::path>& Folders() const { return folders_; }

    // The folders for a message, e.g. "/a, /b".
    std::string Describe() const;

private:
    std::vector<std::filesystem::path> folders_;
};

}  // namespace host
