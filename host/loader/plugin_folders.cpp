/*
 * Builds the ordered list of plug-in folders and searches it for a library by bare name. Standard
 * joins the sources in order of precedence, Find takes the first match, and Describe renders the
 * same list for messages. The file system queries use the error_code overloads, so a folder that
 * cannot be read counts as having no match instead of throwing.
 */
#include "host/loader/plugin_folders.h"

#include <cstdlib>
#include <system_error>

#include "host/loader/dynamic_library.h"

#if !defined(MACHINE_HOST_BUILD_PLUGIN_DIR) || !defined(MACHINE_HOST_INSTALLED_PLUGIN_DIR)
#error "the build defines where the plug-ins are, relative to the program's folder"
#endif

namespace host {
namespace {

// PATH-style lists use ';' where paths use '\\' and ':' elsewhere.
constexpr char kListSeparator = std::filesystem::path::preferred_separator == '\\' ? ';' : ':';

// Empty entries are skipped: with ':' as separator, "/a::/b" adds "/a" and "/b".
void AppendList(std::vector<std::filesystem::path>& folders, std::string_view list) {
    while (!list.empty()) {
        const size_t end = list.find(kListSeparator);
        const std::string_view entry = list.substr(0, end);
        if (!entry.empty()) folders.emplace_back(std::string(entry));
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would drop nothing and the
        // last entry would be added forever.
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
}

}  // namespace

PluginFolders PluginFolders::Standard(const std::vector<std::filesystem::path>& fromCommandLine,
                                      const std::filesystem::path& ownFolder) {
    std::vector<std::filesystem::path> folders = fromCommandLine;
    if (const char* list = std::getenv(kPluginPathVariable)) AppendList(folders, list);
    // Goes last, so that a folder the user names can replace a plug-in that came with the program.
    folders.push_back(ownFolder);
    return PluginFolders(std::move(folders));
}

std::filesystem::path PluginFolders::BesideProgram(const std::filesystem::path& programPath) {
    const std::filesystem::path programFolder = programPath.parent_path();
    // The ".." parts are resolved in the text alone: "/opt/bin/../lib" becomes "/opt/lib".
    const std::filesystem::path installed =
        (programFolder / MACHINE_HOST_INSTALLED_PLUGIN_DIR).lexically_normal();
    std::error_code error;
    if (std::filesystem::is_directory(installed, error)) return installed;
    // Returned without testing that it exists.
    return (programFolder / MACHINE_HOST_BUILD_PLUGIN_DIR).lexically_normal();
}

// Spelled-out ASCII ranges keep the answer independent of the locale. Dots and separators are
// refused, so both "../x" and "Ostrel.so" fail.
bool PluginFolders::IsBareName(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

std::string PluginFolders::FileName(std::string_view name) {
    return std::string(name) + DynamicLibrary::kFileSuffix;
}

std::optional<std::filesystem::path> PluginFolders::Find(std::string_view name) const {
    // Appending an absolute path to a folder replaces the folder, so the name is tested before any
    // path is built from it.
    if (!IsBareName(name)) return std::nullopt;
    for (const std::filesystem::path& folder : folders_) {
        std::filesystem::path candidate = folder / FileName(name);
        std::error_code error;
        // A directory that happens to have the library's file name is passed over and the search
        // goes on.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

std::string PluginFolders::Describe() const {
    std::string text;
    for (const std::filesystem::path& folder : folders_) {
        if (!text.empty()) text += ", ";
        text += folder.string();
    }
    return text.empty() ? "(no folders)" : text;
}

}  // namespace host
