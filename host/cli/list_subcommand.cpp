// machine-host list: every plug-in library in the plug-in folders, in search order,
// with kind, name, parameter count and the folder it came from; --json for programs.
#include <fmt/core.h>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/cli/plugin_description.h"
#include "host/loader/plugin_library.h"
#include "subcommands.h"

namespace host::cli {
namespace {

// One library file as found in a folder. Either description is set or error says why loading
// failed, so the printers decide by testing description.
struct ListedLibrary {
    std::string library;  // the bare name a song uses
    std::string path;
    std::string folder;
    bool hidden = false;  // an earlier folder has a library of the same name
    std::optional<PluginDescription> description;
    std::string error;  // why it does not load
};

// Loads each library to describe it, hidden ones included. The order of folders is kept, because
// it decides which of two equal names is the hidden one.
std::vector<ListedLibrary> ListLibraries(const PluginFolders& folders) {
    std::vector<ListedLibrary> listed;
    std::set<std::string> seen;
    for (const std::filesystem::path& folder : folders.Folders()) {
        for (const std::filesystem::path& path : PluginFolders::LibrariesIn(folder)) {
            ListedLibrary entry;
            entry.library = path.stem().string();
            entry.path = path.string();
            entry.folder = folder.string();
            // insert gives false in second when the name is already in the set. With Velvane in
            // two folders, the first entry gets hidden = false and the second true. This happens
            // before loading, so a library that fails to load still hides later ones.
            entry.hidden = !seen.insert(entry.library).second;
            try {
                entry.description = Describe(PluginLibrary::Load(path));
            } catch (const std::exception& error) {
                // A failed load becomes part of the entry, so one bad library doesn't end the
                // listing.
                entry.error = error.what();
            }
            listed.push_back(std::move(entry));
        }
    }
    return listed;
}

// Readers can tell a broken library by its "error" key, which takes the place of name, kind and
// parameters.
nlohmann::ordered_json ToJson(const ListedLibrary& entry) {
    nlohmann::ordered_json json = {{"library", entry.library},
                                   {"path", entry.path},
                                   {"folder", entry.folder},
                                   {"hidden", entry.hidden}};
    if (entry.description) {
        json["name"] = entry.description->name;
        json["kind"] = entry.description->kind;
        // The number of parameters, not the parameters themselves.
        json["parameters"] = entry.description->parameters.size();
    } else {
        json["error"] = entry.error;
    }
    return json;
}

void PrintList(const std::vector<ListedLibrary>& listed, const PluginFolders& folders) {
    if (listed.empty()) {
        fmt::print("no plug-in libraries in the plug-in folders {}\n", folders.Describe());
        return;
    }
    // Start from the lengths of the headings "library" and "name", so that a column is never
    // narrower than its title.
    size_t libraryWidth = 7, nameWidth = 4;
    for (const ListedLibrary& entry : listed) {
        libraryWidth = std::max(libraryWidth, entry.library.size());
        if (entry.description) nameWidth = std::max(nameWidth, entry.description->name.size());
    }
    fmt::print("{:<{}}  {:<9}  {:<{}}  {:>10}  {}\n", "library", libraryWidth, "kind", "name",
               nameWidth, "parameters", "folder");
    for (const ListedLibrary& entry : listed) {
        const std::string folder =
            entry.folder + (entry.hidden ? " (hidden by an earlier folder)" : "");
        if (entry.description) {
            fmt::print("{:<{}}  {:<9}  {:<{}}  {:>10}  {}\n", entry.library, libraryWidth,
                       entry.description->kind, entry.description->name, nameWidth,
                       entry.description->parameters.size(), folder);
        } else {
            // The error text fills the place of name and parameter count without padding, so the
            // folder doesn't line up in these rows.
            fmt::print("{:<{}}  {:<9}  {}  {}\n", entry.library, libraryWidth, "broken",
                       entry.error, folder);
        }
    }
}

}  // namespace

void AddListSubcommand(CLI::App& app, const HostOptions& options) {
    CLI::App* list = app.add_subcommand(
        "list",
        "List the plug-in libraries in the plug-in folders, in the order they are searched");
    // Shared with the callback, which runs during parsing, after this function has returned.
    auto json = std::make_shared<bool>(false);
    list->add_flag("--json", *json, "Print the list as JSON (schema in the README)");
    list->callback([json, &options] {
        // Asked for only here, once --plugin-path has been parsed.
        const PluginFolders folders = options.Folders();
        const std::vector<ListedLibrary> listed = ListLibraries(folders);
        if (*json) {
            // Made an array from the start, so that an empty listing prints [] and not null.
            nlohmann::ordered_json entries = nlohmann::ordered_json::array();
            for (const ListedLibrary& entry : listed) entries.push_back(ToJson(entry));
            // File names may hold bytes that aren't valid UTF-8; replace puts a substitute
            // character there, where the default handler would throw.
            fmt::print("{}\n", entries.dump(2, ' ', false,
                                            nlohmann::ordered_json::error_handler_t::replace));
        } else {
            PrintList(listed, folders);
        }
    });
}

}  // namespace host::cli
