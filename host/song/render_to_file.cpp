/*
 * Pulls blocks from the sequencer until it returns 0, writes them to a file beside the target and
 * renames that file at the end. A guard object owns the temporary file, so an exception on the way
 * deletes it and leaves the target as it was.
 */
#include "host/song/render_to_file.h"

#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace host {
namespace {

// Removes the file when the render does not reach its end.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!kept_) {
            std::error_code ignored;
            // The overload with an error code does not throw on a failed removal, which would end
            // the program during unwinding.
            std::filesystem::remove(path_, ignored);
        }
    }
    const std::filesystem::path& Path() const { return path_; }
    void MoveTo(const std::filesystem::path& target) {
        std::filesystem::rename(path_, target);
        // Set after the rename, so that the destructor still removes the file if the rename
        // throws.
        kept_ = true;
    }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace

std::filesystem::path TemporaryPathFor(const std::filesystem::path& target) {
    // A random part keeps two renders of the same target from sharing a file.
    std::random_device random;
    const unsigned tag = std::uniform_int_distribution<unsigned>(0, 0xFFFFFF)(random);
    // Tag 0x2a for song.wav gives ".song.wav.00002a.part".
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06x.part", tag);
    std::string name = ".";
    name += target.filename().string();
    name += suffix;
    return target.parent_path() / name;
}

AudioStatistics RenderToFile(Sequencer& sequencer, const std::filesystem::path& target,
                             AudioFormat format, const RenderProgress& progress) {
    TemporaryFile temporary(TemporaryPathFor(target));
    AudioStatistics statistics;
    {
        // The inner scope destroys the writer before the rename, or before the guard removes the
        // file.
        AudioFileWriter writer(temporary.Path(), format);
        const size_t blockSize = static_cast<size_t>(sequencer.GetSong().blockSize);
        std::vector<float> left(blockSize), right(blockSize);
        while (const int32_t count = sequencer.RenderNext(left.data(), right.data())) {
            writer.Write(left.data(), right.data(), count);
            if (progress) progress(sequencer.Position(), sequencer.TotalSamples());
        }
        writer.Close();
        statistics = writer.Statistics();
    }
    temporary.MoveTo(target);
    return statistics;
}

}  // namespace host
