// Files named into one folder: the type's own extension, and every clash told before a
// file is written, also between names that differ only in case.
#include "host/output/output_folder.h"

#include <gtest/gtest.h>

#include "host/output/output_target.h"
#include "host_test_support.h"

namespace host {
namespace {

// Checks how a batch of outputs is laid out in one folder, in three stages: building the paths,
// finding two entries that would share a path, and preparing the folder on disk. The first two are
// tested on plain strings, with a folder "out" that the tests never create. Only the last needs a
// scratch folder, where a refusal must arrive as OutputError.
TEST(OutputFolder, EachFileTakesItsNameAndTheExtensionOfItsType) {
    const std::vector<FolderEntry> entries = {{"demo", "demo.song"}, {"live", "x/live.song"}};
    // The second string of an entry leaves no trace in the path: "x/live.song" still gives
    // out/live.flac, not out/x/live.flac.
    EXPECT_EQ(FilesInFolder("out", entries, FileType::kFlac),
              (std::vector<std::filesystem::path>{"out/demo.flac", "out/live.flac"}));
    const std::pair<FileType, const char*> extensions[] = {
        {FileType::kWav, ".wav"},   {FileType::kRf64, ".rf64"}, {FileType::kW64, ".w64"},
        {FileType::kAiff, ".aiff"}, {FileType::kFlac, ".flac"}, {FileType::kOggVorbis, ".ogg"},
        {FileType::kOpus, ".opus"}, {FileType::kMp3, ".mp3"},   {FileType::kRaw, ".raw"}};
    for (const auto& [type, extension] : extensions) {
        EXPECT_EQ(FileExtension(type), extension);
        EXPECT_EQ(FileTypeForExtension(extension), type) << "a written file reads back as its type";
    }
}

TEST(OutputFolder, TwoEntriesForOneFileAreAClash) {
    EXPECT_EQ(FolderClash("out", {{"demo", "demo.song"}, {"live", "live.song"}}, FileType::kWav),
              std::nullopt);
    // The clashing entries are first and third, so comparing neighbours alone would miss them. The
    // message tells them apart by their second strings, since their names are equal.
    EXPECT_EQ(FolderClash("out",
                          {{"demo", "a/demo.song"}, {"live", "live.song"}, {"demo", "b/demo.song"}},
                          FileType::kWav),
              "a/demo.song and b/demo.song would both be written as out/demo.wav");
    // The path in the message takes the first entry's spelling, Bass, and the note on case appears
    // only when the spellings differ.
    EXPECT_EQ(FolderClash("out", {{"Bass", "machine 'Bass'"}, {"bass", "machine 'bass'"}},
                          FileType::kFlac),
              "machine 'Bass' and machine 'bass' would both be written as out/Bass.flac (names "
              "that differ only in case are one file on some file systems)");
}

TEST(OutputFolder, AMissingFolderIsMadeAndAFileInItsPlaceRefused) {
    const testing::ScratchFolder folder;
    MakeOutputFolder(folder / "new" / "deeper");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "new" / "deeper"));
    MakeOutputFolder(folder / "new");  // there already
    const auto file = folder.Write("file", "");
    EXPECT_THROW(MakeOutputFolder(file), OutputError);
    // Here the obstacle is a parent: a regular file cannot hold a folder, so this must fail with
    // the same exception type.
    EXPECT_THROW(MakeOutputFolder(file / "below"), OutputError);
}

}  // namespace
}  // namespace host
