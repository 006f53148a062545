/*
 * Refuses a render that is too long or too big before it starts. RequireRoomToRender gathers the
 * estimated file size and the free space of the output's file system, and RequireRenderFits
 * compares them and throws. The length is checked on every path, the size only where both figures
 * can be known.
 */
#include "host/output/render_budget.h"

#include <fmt/format.h>
#include <sys/statvfs.h>

#include <limits>
#include <stdexcept>
#include <system_error>

namespace host {
namespace {

constexpr uint64_t kHeaderBytes = 4096;  // more than any header and chunk the writer adds

// A unit is used only from two of it upwards: 5400 s reads "5400.0 s", 7200 s reads "2.0 hours".
std::string Duration(int64_t frames) {
    const double seconds = static_cast<double>(frames) / static_cast<double>(kSampleRate);
    if (seconds >= 2 * 365.25 * 86400)
        return fmt::format("{:.1f} years", seconds / (365.25 * 86400));
    if (seconds >= 2 * 86400) return fmt::format("{:.1f} days", seconds / 86400);
    if (seconds >= 2 * 3600) return fmt::format("{:.1f} hours", seconds / 3600);
    return fmt::format("{:.1f} s", seconds);
}

// "1.2 GB (1234567890 bytes)", or "1000 bytes".
std::string Bytes(uint64_t bytes) {
    // The double serves only the rounded figure; the exact count is printed from the integer, so
    // 999999999 gives "1000.0 MB (999999999 bytes)".
    const double b = static_cast<double>(bytes);
    std::string rounded;
    if (b >= 1e12) {
        rounded = fmt::format("{:.1f} TB", b / 1e12);
    } else if (b >= 1e9) {
        rounded = fmt::format("{:.1f} GB", b / 1e9);
    } else if (b >= 1e6) {
        rounded = fmt::format("{:.1f} MB", b / 1e6);
    } else {
        return fmt::format("{} bytes", bytes);
    }
    return fmt::format("{} ({} bytes)", rounded, bytes);
}

}  // namespace

// An estimate on the high side, for two channels: 1000 file frames of kPcm16 give 1000 * 4 + 4096
// = 8096 bytes, plus the title's length.
std::optional<uint64_t> FileBytes(const AudioFormat& format, int64_t frames) {
    // The uncompressed types hold every sample as it is; the others depend on the sound.
    switch (format.type) {
        case FileType::kWav:
        case FileType::kRf64:
        case FileType::kW64:
        case FileType::kAiff:
        case FileType::kRaw: break;
        default: return std::nullopt;
    }
    uint64_t sampleBytes = 4;
    if (format.encoding == SampleEncoding::kPcm16) sampleBytes = 2;
    if (format.encoding == SampleEncoding::kPcm24) sampleBytes = 3;
    const uint64_t frameBytes = 2 * sampleBytes;
    const uint64_t count = static_cast<uint64_t>(FileFrames(format, std::max<int64_t>(frames, 0)));
    const uint64_t headerBytes = kHeaderBytes + format.title.size();
    // Dividing the limit avoids the overflow that multiplying first could cause; the largest value
    // returned instead exceeds any smaller amount of free space, so the render is refused.
    if (count > (std::numeric_limits<uint64_t>::max() - headerBytes) / frameBytes) {
        return std::numeric_limits<uint64_t>::max();
    }
    return count * frameBytes + headerBytes;
}

// Both limits are inclusive: a render of exactly kMaxRenderSamples, or one that fills bytesFree
// exactly, passes. Without bytesNeeded, bytesFree is ignored.
void RequireRenderFits(int64_t frames, std::optional<uint64_t> bytesNeeded, uint64_t bytesFree) {
    if (frames > kMaxRenderSamples) {
        throw std::runtime_error(fmt::format(
            "the render would last {} ({} samples); the host renders at most {} ({} samples): "
            "cut it short with --seconds",
            Duration(frames), frames, Duration(kMaxRenderSamples), kMaxRenderSamples));
    }
    if (bytesNeeded && *bytesNeeded > bytesFree) {
        throw std::runtime_error(
            fmt::format("the render needs {} and the output's file system has {} free: free "
                        "some room or cut it short with --seconds",
                        Bytes(*bytesNeeded), Bytes(bytesFree)));
    }
}

void RequireRoomToRender(int64_t frames, const AudioFormat& format, const OutputTarget& target) {
    // A stream has no free space to ask for; with no size given, the 0 is never compared.
    if (target.IsStream()) return RequireRenderFits(frames, std::nullopt, 0);
    std::filesystem::path folder = target.File().parent_path();
    // A bare name such as "song.wav" has no parent path, and statvfs needs a folder to look at.
    if (folder.empty()) folder = ".";
    struct statvfs room {};
    // A file system of no blocks (/proc, /sys) keeps no files: the writer says so.
    if (::statvfs(folder.c_str(), &room) != 0 || room.f_blocks == 0) {
        // The writer reports a folder it cannot write to; the length still counts.
        return RequireRenderFits(frames, std::nullopt, 0);
    }
    // f_bavail counts what unprivileged users may fill, in units of f_frsize; the cast keeps the
    // product in 64 bits. An old file's own space is not added, since OutputTarget keeps that file
    // until the new one is complete.
    RequireRenderFits(frames, FileBytes(format, frames),
                      static_cast<uint64_t>(room.f_bavail) * room.f_frsize);
}

}  // namespace host
