/*
 * Builds the path of each entry's file, looks for two entries that would share one, and makes the
 * folder itself. Clashes are sought on the names alone, since folder and extension are the same
 * for all entries. Neither FilesInFolder nor FolderClash looks at the disk, so files already in
 * the folder play no part.
 */
#include "host/output/output_folder.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

#include "host/output/output_target.h"

namespace host {
namespace {

// The lambda takes unsigned char because tolower is undefined for negative values other than EOF.
std::string Folded(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::vector<std::filesystem::path> FilesInFolder(const std::filesystem::path& folder,
                                                 const std::vector<FolderEntry>& entries,
                                                 FileType type) {
    std::vector<std::filesystem::path> files;
    for (const FolderEntry& entry : entries) {
        // The extension is appended, not exchanged, so a name like "take 1.5" keeps its ".5".
        files.push_back(folder / (entry.name + std::string(FileExtension(type))));
    }
    return files;
}

std::optional<std::string> FolderClash(const std::filesystem::path& folder,
                                       const std::vector<FolderEntry>& entries, FileType type) {
    const std::vector<std::filesystem::path> files = FilesInFolder(folder, entries, type);
    std::map<std::string, size_t> first;  // by the folded name, the entry that took it
    for (size_t i = 0; i < entries.size(); ++i) {
        // emplace leaves a key that is there alone, so taken is the first holder: with "Song",
        // "Bass", "song", i = 2 finds entry 0.
        const auto [taken, added] = first.emplace(Folded(entries[i].name), i);
        if (added) continue;
        const FolderEntry& earlier = entries[taken->second];
        std::string message = earlier.source + " and " + entries[i].source +
                              " would both be written as " + files[taken->second].string();
        if (earlier.name != entries[i].name) {
            message += " (names that differ only in case are one file on some file systems)";
        }
        return message;
    }
    return std::nullopt;
}

void MakeOutputFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw OutputError("cannot make the folder " + folder.string() + ": " + error.message());
    // With an error code given, is_directory does not throw; it also returns false when the look
    // itself fails.
    if (!std::filesystem::is_directory(folder, error)) {
        throw OutputError(folder.string() + " is no folder");
    }
}

}  // namespace host
