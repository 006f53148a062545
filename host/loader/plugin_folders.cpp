/*
 * Turns a bare library name into a path by searching an ordered list of folders. Standard
 * assembles that list, Find searches it, and NotFoundMessage goes through the same folders again
 * to explain a failure. No method changes the list after construction, but the disk is read afresh
 * on each call, so answers follow files that come and go. A folder that cannot be opened counts as
 * empty.
 */
#include "host/loader/plugin_folders.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include "host/loader/dynamic_library.h"
#include "host/loader/name_matching.h"

#if !defined(MACHINE_HOST_BUILD_PLUGIN_DIR) || !defined(MACHINE_HOST_INSTALLED_PLUGIN_DIR)
#error "the build defines where the plug-ins are, relative to the program's folder"
#endif

namespace host {
namespace {

// PATH-style lists use ';' where paths use '\\' and ':' elsewhere.
constexpr char kListSeparator = std::filesystem::path::preferred_separator == '\\' ? ';' : ':';

// Empty entries are dropped, so "/a::/b" adds /a and /b. An empty path joined with a file name
// would mean the current folder.
void AppendList(std::vector<std::filesystem::path>& folders, std::string_view list) {
    while (!list.empty()) {
        const size_t end = list.find(kListSeparator);
        const std::string_view entry = list.substr(0, end);
        if (!entry.empty()) folders.emplace_back(std::string(entry));
        // Has to come before remove_prefix: npos + 1 wraps around to 0, so nothing would be
        // removed and the loop would never end.
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
}

}  // namespace

PluginFolders PluginFolders::Standard(const std::vector<std::filesystem::path>& fromCommandLine,
                                      const std::filesystem::path& ownFolder) {
    std::vector<std::filesystem::path> folders = fromCommandLine;
    // getenv returns null when the variable is unset, and the list then goes from the command
    // line's folders straight to ownFolder.
    if (const char* list = std::getenv(kPluginPathVariable)) AppendList(folders, list);
    folders.push_back(ownFolder);
    return PluginFolders(std::move(folders));
}

std::filesystem::path PluginFolders::BesideProgram(const std::filesystem::path& programPath) {
    const std::filesystem::path programFolder = programPath.parent_path();
    // lexically_normal resolves ".." in the text alone, so it works for a folder that does not
    // exist.
    const std::filesystem::path installed =
        (programFolder / MACHINE_HOST_INSTALLED_PLUGIN_DIR).lexically_normal();
    std::error_code error;
    // With an error code, a missing or unreadable folder gives false instead of an exception, and
    // the build tree's folder is returned, without a test that it exists.
    if (std::filesystem::is_directory(installed, error)) return installed;
    return (programFolder / MACHINE_HOST_BUILD_PLUGIN_DIR).lexically_normal();
}

// Plain ASCII ranges keep the answer independent of the locale. Refusing '.' and '/' means that a
// name joined to a folder cannot lead out of it.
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
    if (!IsBareName(name)) return std::nullopt;
    // The exact name is tried in all folders before case is ignored, so Velvane.so in the last
    // folder wins over velvane.so in the first when "Velvane" is asked for.
    for (const std::filesystem::path& folder : folders_) {
        std::filesystem::path candidate = folder / FileName(name);
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    std::optional<std::filesystem::path> found;
    for (const std::filesystem::path& folder : folders_) {
        for (const std::filesystem::path& library : LibrariesIn(folder)) {
            const std::string stem = library.stem().string();
            if (!SameIgnoringCase(stem, name)) continue;
            // The same spelling in a later folder is no conflict: the earlier folder's library
            // stays.
            if (!found) {
                found = library;
            } else if (found->stem() != stem) {
                return std::nullopt;  // Velvane and VELVANE: which one is meant?
            }
        }
    }
    return found;
}

std::string PluginFolders::NotFoundMessage(std::string_view name) const {
    // A set, because one library may be in several folders: sameButCase must count spellings, not
    // files, and the message lists them in sorted order.
    std::set<std::string> names;
    for (const std::filesystem::path& folder : folders_) {
        for (const std::filesystem::path& library : LibrariesIn(folder)) {
            names.insert(library.stem().string());
        }
    }
    std::vector<std::string> candidates(names.begin(), names.end());
    std::vector<std::string> sameButCase;
    std::copy_if(
        candidates.begin(), candidates.end(), std::back_inserter(sameButCase),
        [name](const std::string& candidate) { return SameIgnoringCase(candidate, name); });
    std::string message =
        "no plug-in library " + FileName(name) + " in the plug-in folders " + Describe();
    // More than one spelling is the case in which Find gives up, so all are listed instead of a
    // single guess.
    if (sameButCase.size() > 1) {
        std::string listed;
        for (const std::string& candidate : sameButCase) {
            listed += (listed.empty() ? "" : ", ") + candidate;
        }
        return message + "; the name differs only in case from several: " + listed;
    }
    return message + DidYouMean(name, candidates);
}

std::vector<std::filesystem::path> PluginFolders::LibrariesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> libraries;
    std::error_code error;
    // If the folder cannot be opened, the iterator starts at its end and the list stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() == DynamicLibrary::kFileSuffix && IsBareName(path.stem().string()) &&
            entry.is_regular_file(error)) {
            libraries.push_back(path);
        }
    }
    // Directory order is unspecified; sorting makes searches and listings repeatable.
    std::sort(libraries.begin(), libraries.end());
    return libraries;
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
