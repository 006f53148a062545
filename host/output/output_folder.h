// Several sound files into one folder, each named after what it holds (a song, a
// machine), with the extension of its type: no two of them may land on one file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/output/audio_file.h"

namespace host {

// One file to come: the name it takes before its extension, and what it is named after,
// as the user wrote it, for messages.
struct FolderEntry {
    std::string name;
    std::string source;
};

// The files of entries in folder, in their order: folder/NAME.EXT with the extension of
// type (see FileExtension).
std::vector<std::filesystem::path> FilesInFolder(const std::filesystem::path& folder,
                                                 const std::vector<FolderEntry>& entries,
                                                 FileType type);

// Why entries cannot share folder: two of them that would be written as one file, also
// when their names differ only in case (one file on some file systems). Nothing when
// they can.
std::optional<std::string> FolderClash(const std::filesystem::path& folder,
                                       const std::vector<FolderEntry>& entries, FileType type);

// Makes folder, with the folders above it, unless it exists. Throws OutputError when it
// cannot, or when it is there but no folder.
void MakeOutputFolder(const std::filesystem::path& folder);

}  // namespace host
