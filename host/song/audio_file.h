// Writing the master mix to a sound file through libsndfile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class FileType { kWav, kFlac };
enum class SampleEncoding { kFloat32, kPcm16, kPcm24 };

struct AudioFormat {
    FileType type = FileType::kWav;
    SampleEncoding encoding = SampleEncoding::kFloat32;
};

// "wav" or "flac", and "float", "pcm16" or "pcm24"; nothing for anything else.
std::optional<FileType> FileTypeNamed(std::string_view name);
std::optional<SampleEncoding> SampleEncodingNamed(std::string_view name);
std::string_view Name(FileType type);
std::string_view Name(SampleEncoding encoding);

class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What was written: samples are counted per channel, the peak and the clipped count
// over both channels in the file's scale, where full scale is 1.0.
struct AudioStatistics {
    int64_t frames = 0;
    double peak = 0.0;
    int64_t clippedSamples = 0;  // beyond full scale in a PCM file, limited to it there
};

// A stereo file at the songs' fixed rate, written block by block.
class AudioFileWriter {
public:
    // Opens path for writing. Throws AudioFileError, e.g. for FLAC with float samples.
    AudioFileWriter(const std::filesystem::path& path, AudioFormat format);
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;
    ~AudioFileWriter();

    // Appends count samples of each channel, given in the host's scale (full scale
    // ±32768) and written divided by 32768. Throws AudioFileError.
    void Write(const float* left, const float* right, int32_t count);

    // Finishes the file. Throws AudioFileError when the last of it cannot be written.
    void Close();

    const AudioStatistics& Statistics() const { return statistics_; }

private:
    struct SndFile;  // the open libsndfile handle, closed when destroyed
    std::unique_ptr<SndFile> file_;
    AudioFormat format_;
    std::filesystem::path path_;
    AudioStatistics statistics_;
    std::vector<float> interleaved_;
};

}  // namespace host
