#include "host/loader/plugin_catalog.h"

namespace host {

const PluginLibrary& PluginCatalog::Get(std::string_view name) {
    if (const auto found = loaded_.find(name); found != loaded_.end()) return *found->second;
    if (!PluginFolders::IsBareName(name)) {
        throw LoadError("plug-in \"" + std::string(name) +
                        "\" must be a bare library name (letters, digits, '_', '-'), "
                        "never a path");
    }
    const auto path = folders_.Find(name);
    if (!path) {
        throw LoadError(folders_.NotFoundMessage(name));
    }
    auto library = std::make_unique<PluginLibrary>(PluginLibrary::Load(*path));
    return *loaded_.emplace(std::string(name), std::move(library)).first->second;
}

}  // namespace host
