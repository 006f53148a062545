/*
 * Writes stereo blocks to a WAV or FLAC file through libsndfile and gathers statistics on the way.
 * The constructor opens the file, Write scales, measures and interleaves each block, and Close
 * finishes the file and reports failure. The file_ pointer doubles as the open state: once Close
 * has reset it, Write throws and another Close does nothing. Destroying the writer without Close
 * also closes the file, but any error is then lost.
 */
#include "host/song/audio_file.h"

#include <sndfile.h>
#include <cmath>
#include <utility>

#include "host/song/song.h"

namespace host {
namespace {

// The host's buffers run to ±32768; a file's full scale is ±1.0. The factor is a
// power of two, so the division is exact.
constexpr float kHostToFileScale = 1.0f / 32768.0f;
constexpr int kChannels = 2;

int SndFormat(AudioFormat format) {
    const int type = format.type == FileType::kFlac ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
    switch (format.encoding) {
        case SampleEncoding::kPcm16: return type | SF_FORMAT_PCM_16;
        case SampleEncoding::kPcm24: return type | SF_FORMAT_PCM_24;
        // Float leaves the switch for the return below, which also covers a value outside the
        // enum.
        case SampleEncoding::kFloat32: break;
    }
    return type | SF_FORMAT_FLOAT;
}

}  // namespace

struct AudioFileWriter::SndFile {
    explicit SndFile(SNDFILE* file) : handle(file) {}
    SndFile(const SndFile&) = delete;
    SndFile& operator=(const SndFile&) = delete;
    ~SndFile() {
        // Close takes the handle out before destroying this object, and the null check then
        // prevents a second sf_close.
        if (handle) sf_close(handle);
    }
    SNDFILE* handle;
};

std::optional<FileType> FileTypeNamed(std::string_view name) {
    if (name == "wav") return FileType::kWav;
    if (name == "flac") return FileType::kFlac;
    return std::nullopt;
}

std::optional<SampleEncoding> SampleEncodingNamed(std::string_view name) {
    if (name == "float") return SampleEncoding::kFloat32;
    if (name == "pcm16") return SampleEncoding::kPcm16;
    if (name == "pcm24") return SampleEncoding::kPcm24;
    return std::nullopt;
}

std::string_view Name(FileType type) { return type == FileType::kFlac ? "flac" : "wav"; }

std::string_view Name(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::kPcm16: return "pcm16";
        case SampleEncoding::kPcm24: return "pcm24";
        case SampleEncoding::kFloat32: break;
    }
    return "float";
}

AudioFileWriter::AudioFileWriter(const std::filesystem::path& path, AudioFormat format)
    : format_(format), path_(path) {
    // Refused before sf_open, so an existing file at path is left untouched.
    if (format.type == FileType::kFlac && format.encoding == SampleEncoding::kFloat32) {
        throw AudioFileError("FLAC holds PCM samples only: choose pcm16 or pcm24");
    }
    SF_INFO info = {};
    info.samplerate = static_cast<int>(kSampleRate);
    info.channels = kChannels;
    info.format = SndFormat(format);
    SNDFILE* handle = sf_open(path.string().c_str(), SFM_WRITE, &info);
    if (!handle) {
        // With no handle to ask, libsndfile gives the error of the failed open for a null
        // argument.
        throw AudioFileError("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    }
    // Beyond full scale, PCM samples are limited rather than wrapped around.
    sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    file_ = std::make_unique<SndFile>(handle);
}

// Defaulted here because unique_ptr needs the complete SndFile to delete it, and the header only
// declares it.
AudioFileWriter::~AudioFileWriter() = default;

void AudioFileWriter::Write(const float* left, const float* right, int32_t count) {
    if (!file_) throw AudioFileError("write after close: " + path_.string());
    const bool pcm = format_.encoding != SampleEncoding::kFloat32;
    interleaved_.resize(static_cast<size_t>(count) * kChannels);
    for (int32_t i = 0; i < count; ++i) {
        const float samples[kChannels] = {left[i] * kHostToFileScale, right[i] * kHostToFileScale};
        for (int channel = 0; channel < kChannels; ++channel) {
            const double magnitude = std::fabs(samples[channel]);
            // A NaN is taken as the peak and stays, since no later magnitude compares greater than
            // it.
            if (magnitude > statistics_.peak || std::isnan(magnitude)) {
                statistics_.peak = magnitude;
            }
            // Written as a negation so that NaN counts too. Exactly 1.0 does not count; 49152 /
            // 32768 = 1.5 does.
            if (pcm && !(magnitude <= 1.0)) ++statistics_.clippedSamples;
            interleaved_[static_cast<size_t>(i) * kChannels + channel] = samples[channel];
        }
    }
    const sf_count_t written = sf_writef_float(file_->handle, interleaved_.data(), count);
    if (written != count) {
        throw AudioFileError("cannot write " + path_.string() + ": " + sf_strerror(file_->handle));
    }
    // Reached only when the whole block was written, whereas the peak and clipped count already
    // include a block that failed.
    statistics_.frames += count;
}

void AudioFileWriter::Close() {
    if (!file_) return;
    sf_write_sync(file_->handle);
    const int result = sf_close(std::exchange(file_->handle, nullptr));
    // Reset before the throw, so the writer counts as closed even when finishing failed.
    file_.reset();
    if (result != 0) {
        // The handle is gone by now, so the message comes from the returned error number.
        throw AudioFileError("cannot finish " + path_.string() + ": " + sf_error_number(result));
    }
}

}  // namespace host
