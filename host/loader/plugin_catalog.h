// The plug-in libraries a song or a command has asked for, each loaded once and kept
// loaded for as long as machines made from it may exist.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/loader/plugin_folders.h"
#include "host/loader/plugin_library.h"

namespace host {

class PluginCatalog {
public:
    explicit PluginCatalog(PluginFolders folders) : folders_(std::move(folders)) {}

    // The library called name (a bare name, looked up in the folders), loaded on
    // first use. The reference stays valid for the catalog's lifetime. Throws
    // LoadError when the name is not bare, no folder has it, or it will not load.
    const PluginLibrary& Get(std::string_view name);

    const PluginFolders& Folders() const { return folders_; }

private:
    PluginFolders folders_;
    std::map<std::string, std::unique_ptr<PluginLibrary>, std::less<>> loaded_;
};

}  // namespace host
