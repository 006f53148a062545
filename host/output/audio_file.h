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

#include "host/output/output_gain.h"

namespace host {

class DescriptorSink;
class FileRateConverter;

// WAV grows into RF64 when its data outgrows the 4 GiB that plain WAV can count.
// Opus holds 48 kHz only: the songs' 44.1 kHz is converted on the way, as it is to any
// other rate asked for. Raw is the
// samples alone: interleaved left and right, little-endian, no header.
enum class FileType { kWav, kRf64, kW64, kAiff, kFlac, kOggVorbis, kOpus, kMp3, kRaw };
enum class SampleEncoding { kFloat32, kPcm16, kPcm24 };

struct AudioFormat {
    FileType type = FileType::kWav;
    SampleEncoding encoding = SampleEncoding::kFloat32;  // PCM types only
    std::optional<double> quality;  // lossy types: 0 (smallest) to 10 (best); their default
    // Samples per second in the file: the songs' own when empty (their samples untouched),
    // else converted. Opus holds 48 kHz whatever is asked.
    std::optional<int> rate;
    // The file's title tag, in every type that holds one (all but W64 and raw); no tag
    // when empty.
    std::string title;
};

// The samples per second a file of format holds.
int FileRate(const AudioFormat& format);

// The frames such a file holds for frames at the songs' rate: as many, or the same
// length at its own rate to the nearest frame.
int64_t FileFrames(const AudioFormat& format, int64_t frames);

// The names of the command line: "wav", "rf64", "w64", "aiff", "flac", "ogg", "opus", "mp3",
// "raw" and
// "float", "pcm16", "pcm24"; nothing for anything else.
std::optional<FileType> FileTypeNamed(std::string_view name);
std::optional<SampleEncoding> SampleEncodingNamed(std::string_view name);
std::string_view Name(FileType type);
std::string_view Name(SampleEncoding encoding);
const std::vector<std::string>& FileTypeNames();

// The type an extension such as ".FLAC" or ".aif" stands for, in any case.
std::optional<FileType> FileTypeForExtension(std::string_view extension);

// The extension a file of type is written with: ".wav", ".rf64", ".w64", ".aiff", ".flac",
// ".ogg", ".opus", ".mp3", ".raw".
std::string_view FileExtension(FileType type);

// Lossy types take a quality and no sample encoding.
bool IsLossy(FileType type);

// These types count their sizes in their header: into a pipe they can only go when the
// length is known before the first sample.
bool NeedsLength(FileType type);

// The message for a type that cannot go into the pipe called name, since the length to
// come is unknown.
std::string CannotStreamMessage(const std::string& name, FileType type);

// The encoding a type gets when none is asked for: float for WAV, its kin and raw,
// 24-bit for FLAC, which holds no float, and for AIFF, whose float form (AIFF-C) older
// programs do not read.
SampleEncoding DefaultEncoding(FileType type);

// Why a type cannot hold an encoding (FLAC holds no float), or nothing when it can.
std::optional<std::string> EncodingRefusal(FileType type, SampleEncoding encoding);

class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What was written: samples are counted per channel, the peak and the counts over both
// channels in the file's scale, where full scale is 1.0.
struct AudioStatistics {
    int64_t frames = 0;
    double peak = 0.0;
    int64_t aboveFullScale = 0;  // samples beyond full scale (or NaN)
    bool limited = false;        // the format limits them to full scale: they are clipped
};

// Where a sound file's bytes go when they do not go straight to a descriptor.
// libsndfile calls these as it calls a file's: Seek returns the new offset or -1.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual int64_t Write(const void* data, int64_t size) = 0;
    virtual int64_t Seek(int64_t offset, int whence) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t Length() = 0;
    // The error (errno) of a write that failed, for sinks that pass bytes on; else 0.
    virtual int WriteError() const { return 0; }
};

// A stereo file at the rate of its format, written block by block from the songs' rate. name is the
// output as the user gave it, for messages.
class AudioFileWriter {
public:
    // Writes into an open descriptor, which stays open. frames is the length to come,
    // or kUnknownLength: a WAV whose data will not fit the 4 GiB that plain WAV counts is
    // written as RF64, as is one of unknown length (which libsndfile turns into
    // WAVE_FORMAT_EXTENSIBLE when it stays small). Into a descriptor that cannot seek (a
    // pipe, a FIFO, a socket) the file is complete as it is written: a header that
    // counts sizes gets those of frames up front. gain multiplies every sample. Throws
    // AudioFileError, e.g. for FLAC with float samples, or a type that needs its length
    // into a pipe without one.
    AudioFileWriter(int descriptor, std::string name, AudioFormat format, int64_t frames,
                    double gain = 1.0);
    // Writes through sink, which must outlive the writer.
    AudioFileWriter(ByteSink& sink, std::string name, AudioFormat format, int64_t frames,
                    double gain = 1.0);

    static constexpr int64_t kUnknownLength = -1;
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;
    ~AudioFileWriter();

    // Appends count samples of each channel, given in the host's scale (full scale
    // ±32768) and written at full scale 1.0 (see OutputGain). Throws AudioFileError.
    void Write(const float* left, const float* right, int32_t count);

    // Finishes the file. Throws AudioFileError when the last of it cannot be written.
    void Close();

    const AudioStatistics& Statistics() const { return statistics_; }

private:
    struct SndFile;  // the open libsndfile handle, closed when destroyed
    void Open(int descriptor, ByteSink* sink, int64_t frames);
    // Rewrites the header held in sink with the sizes of frames frames, and sends it.
    void SendHeaderSizedFor(DescriptorSink& sink, int64_t frames);
    void WriteFrames(const float* interleaved, int64_t count);
    // Converts count frames to the file's rate and writes them, as far as frame lastFrame out.
    void WriteConverted(const float* interleaved, int64_t count, int64_t lastFrame);
    void FlushConverter();
    // Throws when the sink behind libsndfile has seen a write fail.
    void ThrowOnSinkError(const char* doing) const;

    std::unique_ptr<ByteSink> ownSink_;  // a filter between libsndfile and the descriptor
    bool stream_ = false;                // a descriptor that cannot seek
    std::unique_ptr<SndFile> file_;
    std::string name_;
    AudioFormat format_;
    OutputGain gain_;
    AudioStatistics statistics_;
    std::vector<float> interleaved_;
    // A file at another rate than the songs': the rate converter and its output, and the
    // frames in and out.
    std::unique_ptr<FileRateConverter> converter_;
    std::vector<float> converted_;
    int64_t framesIn_ = 0;
    int64_t framesOut_ = 0;
};

}  // namespace host
