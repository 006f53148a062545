/*
 * A constant table ties each linked plug-in's name to its two entry points, and lookups return
 * pointers into it that stay valid for the module's life. The same table names the placeholder
 * files.
 */
#include "web/engine/linked_plugins.h"

#include <filesystem>
#include <fstream>

#include "host/loader/plugin_folders.h"

// Each library's exports, renamed where they are compiled (web/CMakeLists.txt).
MACHINE_EXPORT const machines::PluginDescriptor* VelvaneGetInfo();
MACHINE_EXPORT machines::Machine* VelvaneCreateMachine();
MACHINE_EXPORT const machines::PluginDescriptor* OstrelGetInfo();
MACHINE_EXPORT machines::Machine* OstrelCreateMachine();

namespace web {
namespace {

constexpr LinkedPlugin kLinked[] = {
    {"Velvane", VelvaneGetInfo, VelvaneCreateMachine},
    {"Ostrel", OstrelGetInfo, OstrelCreateMachine},
};

std::filesystem::path PlacePlaceholders() {
    const std::filesystem::path folder = "/plugins";
    std::filesystem::create_directories(folder);
    // Each temporary stream creates an empty file and closes it at once; DynamicLibrary::Open uses
    // just the path's stem.
    for (const LinkedPlugin& plugin : kLinked)
        std::ofstream(folder / host::PluginFolders::FileName(plugin.name));
    return folder;
}

}  // namespace

std::span<const LinkedPlugin> LinkedPlugins() { return kLinked; }

// The match is case-sensitive: "velvane" gives null.
const LinkedPlugin* FindLinkedPlugin(std::string_view name) {
    for (const LinkedPlugin& plugin : kLinked)
        if (name == plugin.name) return &plugin;
    return nullptr;
}

const char* LinkedPluginFolder() {
    // Static, so the files are made once and the returned pointer stays valid.
    static const std::string folder = PlacePlaceholders().string();
    return folder.c_str();
}

}  // namespace web
