// The song file as text: only regular files are read, within the size limit, and what
// could move a terminal is written as escapes.
#include "host/song/song_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace host {
namespace {

namespace fs = std::filesystem;

class SongFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("song_text_test." + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The message ReadSongFile refuses path with.
    static std::string Refusal(const fs::path& path) {
        try {
            ReadSongFile(path);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "read without a fault";
    }

    fs::path folder_;
};

TEST_F(SongFile, ARegularFileAndALinkToOneAreRead) {
    const fs::path song = folder_ / "a.song";
    std::ofstream(song) << "tempo 99\n";
    fs::create_symlink(song, folder_ / "link.song");
    EXPECT_EQ(ReadSongFile(song), "tempo 99\n");
    EXPECT_EQ(ReadSongFile(folder_ / "link.song"), "tempo 99\n");
}

TEST_F(SongFile, AFileWhoseReportedSizeIsNotItsLengthIsReadToItsEnd) {
    // The system's files report a size of 0 and hold text all the same.
    const std::string status = ReadSongFile("/proc/self/status");
    EXPECT_EQ(status.rfind("Name:", 0), 0u) << status;
    EXPECT_EQ(status.back(), '\n');
}

TEST_F(SongFile, DevicesFifosAndFoldersAreRefusedUnread) {
    // A link to /dev/zero would grow without end, a FIFO would wait for a writer forever.
    fs::create_symlink("/dev/zero", folder_ / "zero.song");
    ASSERT_EQ(mkfifo((folder_ / "fifo.song").c_str(), 0600), 0);
    for (const fs::path& path : {folder_ / "zero.song", folder_ / "fifo.song", folder_}) {
        EXPECT_NE(Refusal(path).find("is not a regular file"), std::string::npos) << path;
    }
    EXPECT_NE(Refusal(folder_ / "missing.song").find("No such file"), std::string::npos);
}

TEST_F(SongFile, AFileBeyondTheLimitIsRefusedWithBothSizes) {
    const fs::path big = folder_ / "big.song";
    std::ofstream(big).put('\n');
    fs::resize_file(big, kMaxSongBytes + 1);  // sparse: no disk needed
    EXPECT_NE(Refusal(big).find("has 16777217 bytes; a song has at most 16777216 (16 MiB)"),
              std::string::npos)
        << Refusal(big);
    fs::resize_file(big, kMaxSongBytes);
    EXPECT_EQ(ReadSongFile(big).size(), kMaxSongBytes);
}

TEST(EscapedForTerminal, ShowsWhatCouldMoveTheTerminalAndKeepsTheRest) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain-name_1", "plain-name_1"},
        {"caf\xC3\xA9 tab\there", "caf\xC3\xA9 tab\there"},  // UTF-8 and tabs are kept
        {"\x1B]0;title\x07\x1B[2J", "\\x1B]0;title\\x07\\x1B[2J"},
        {"a\xC2\x9B"
         "2J",
         "a\\u{009B}2J"},  // C1 control sequence introducer
        {"no\xC2\xA0"
         "break",
         "no\\u{00A0}break"},
        {"zero\xE2\x80\x8Bwidth", "zero\\u{200B}width"},
        {"rtl\xE2\x80\xAEoverride", "rtl\\u{202E}override"},
        {"bad\xFF\xC3", "bad\\xFF\\xC3"},  // not UTF-8: a stray byte, a cut-short sequence
        {"over\xC0\xAFlong", "over\\xC0\\xAFlong"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapedForTerminal(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace host
