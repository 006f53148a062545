// What a render may ask of the disk: the maximum length and the room on the file system,
// each refused with both figures before anything is written.
#include "host/output/render_budget.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace host {
namespace {

std::string Refusal(int64_t frames, std::optional<uint64_t> needed, uint64_t free) {
    try {
        RequireRenderFits(frames, needed, free);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(RenderBudget, SizesOfUncompressedFilesAndNoneForCompressedOnes) {
    AudioFormat wav;
    EXPECT_EQ(FileBytes(wav, 44100), 44100u * 8 + 4096);
    wav.encoding = SampleEncoding::kPcm24;
    EXPECT_EQ(FileBytes(wav, 10), 10u * 6 + 4096);
    wav.encoding = SampleEncoding::kPcm16;
    EXPECT_EQ(FileBytes(wav, 10), 10u * 4 + 4096);
    AudioFormat aiff;
    aiff.type = FileType::kAiff;
    EXPECT_EQ(FileBytes(aiff, 10), 10u * 8 + 4096);
    for (const FileType compressed :
         {FileType::kFlac, FileType::kOggVorbis, FileType::kOpus, FileType::kMp3}) {
        AudioFormat format;
        format.type = compressed;
        EXPECT_EQ(FileBytes(format, 10), std::nullopt);
    }
}

TEST(RenderBudget, TooLongOrTooLargeIsRefusedWithBothFigures) {
    // The 94-byte song of tempo 1, one row a beat and 10^7 rows: 19 years.
    const int64_t years = 10'000'000LL * 2'646'000;
    EXPECT_NE(Refusal(years, std::nullopt, 0)
                  .find("would last 19.0 years (26460000000000 samples); the host renders at "
                        "most 24.0 hours (3810240000 samples)"),
              std::string::npos)
        << Refusal(years, std::nullopt, 0);
    EXPECT_NE(Refusal(44100, 352896000, 1000)
                  .find("needs 352.9 MB (352896000 bytes) and the output's file system has 1000 "
                        "bytes free"),
              std::string::npos)
        << Refusal(44100, 352896000, 1000);
    EXPECT_EQ(Refusal(kMaxRenderSamples, 1000, 1000), "");
    EXPECT_EQ(Refusal(44100, std::nullopt, 0), "");  // compressed: the writer reports a full disk
}

TEST(RenderBudget, TheRoomIsThatOfTheFileSystemALinkLeadsTo) {
    // A link on the large disk to a file in the smaller memory file system: a render
    // that fits only the link's file system is refused.
    const std::filesystem::path linkFolder = std::filesystem::temp_directory_path();
    const std::filesystem::path targetFolder = "/dev/shm";
    const auto freeBytes = [](const std::filesystem::path& folder) -> uint64_t {
        struct statvfs room {};
        if (::statvfs(folder.c_str(), &room) != 0) return 0;
        return static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
    };
    const uint64_t targetFree = freeBytes(targetFolder);
    const AudioFormat wav;  // 8 bytes a frame
    const int64_t frames = static_cast<int64_t>(targetFree / 8) + 44100 * 60;
    if (targetFree == 0 || frames > kMaxRenderSamples ||
        *FileBytes(wav, frames) >= freeBytes(linkFolder)) {
        GTEST_SKIP() << "needs " << targetFolder << " to have less room than " << linkFolder;
    }
    const std::string unique = "render_budget_test." + std::to_string(getpid()) + ".wav";
    const std::filesystem::path link = linkFolder / unique;
    std::filesystem::create_symlink(targetFolder / unique, link);
    try {
        RequireRoomToRender(frames, wav, OutputTarget(link.string()));
        ADD_FAILURE() << "a render larger than the link target's file system was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("the output's file system has"), std::string::npos)
            << error.what();
    }
    std::filesystem::remove(link);
}

}  // namespace
}  // namespace host
