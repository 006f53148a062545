#include "host/loader/plugin_catalog.h"

#include <string>

namespace host {
namespace {

// The first character of name beyond ASCII, with its place counted in characters: a
// letter of another alphabet looks like the one meant and must be pointed at.
std::string ForeignCharacter(std::string_view name) {
    const auto isContinuation = [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    };
    int position = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (isContinuation(name[i])) continue;
        ++position;
        if (static_cast<unsigned char>(name[i]) < 0x80) continue;
        size_t end = i + 1;
        while (end < name.size() && isContinuation(name[end])) ++end;
        return "; '" + std::string(name.substr(i, end - i)) + "' at character " +
               std::to_string(position) + " is none of these";
    }
    return {};
}

}  // namespace

const PluginLibrary& PluginCatalog::Get(std::string_view name) {
    if (const auto found = loaded_.find(name); found != loaded_.end()) return *found->second;
    if (!PluginFolders::IsBareName(name)) {
        throw LoadError("plug-in \"" + std::string(name) +
                        "\" must be a bare library name (letters, digits, '_', '-'), "
                        "never a path" +
                        ForeignCharacter(name));
    }
    const auto path = folders_.Find(name);
    if (!path) {
        throw LoadError(folders_.NotFoundMessage(name));
    }
    auto library = std::make_unique<PluginLibrary>(PluginLibrary::Load(*path));
    return *loaded_.emplace(std::string(name), std::move(library)).first->second;
}

}  // namespace host
