/*
 * Turns blocks of left and right samples into a stereo sound file through libsndfile. The
 * constructors choose where the bytes go (straight to the descriptor, through a filter sink of the
 * writer's own, or into the caller's sink), and Open sets up libsndfile before the first sample.
 * Write then applies the gain, interleaves, keeps the statistics and passes the frames on, by way
 * of the rate converter when the file's rate differs from the songs'. Close must come last: it
 * flushes the converter, lets libsndfile finish the file and reports late errors. The free
 * functions map types, names, extensions and encodings to one another.
 */
#include "host/output/audio_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "host/output/descriptor_sink.h"
#include "host/output/file_rate_converter.h"
#include "host/output/ogg_serial_sink.h"
#include "host/output/wav_header.h"
#include "host/song/song.h"

namespace host {
namespace {

constexpr int kChannels = 2;
// The one rate Opus files hold near ours, in samples per second.
constexpr int kOpusRate = 48000;
// Frames handed to the rate converter at once.
constexpr size_t kConverterPortion = 4096;

struct TypeName {
    FileType type;
    const char* name;
};
// Serves lookups both by name and by type, and its order is the order FileTypeNames lists. A type
// without a row here would be reported as "wav" by Name.
constexpr TypeName kTypeNames[] = {
    {FileType::kWav, "wav"},   {FileType::kRf64, "rf64"}, {FileType::kW64, "w64"},
    {FileType::kAiff, "aiff"}, {FileType::kFlac, "flac"}, {FileType::kOggVorbis, "ogg"},
    {FileType::kOpus, "opus"}, {FileType::kMp3, "mp3"},   {FileType::kRaw, "raw"},
};

struct Extension {
    const char* extension;
    FileType type;
};
// A type's first extension here is the one it is written with.
constexpr Extension kExtensions[] = {
    {".wav", FileType::kWav},       {".rf64", FileType::kRf64},     {".w64", FileType::kW64},
    {".aiff", FileType::kAiff},     {".aif", FileType::kAiff},      {".flac", FileType::kFlac},
    {".ogg", FileType::kOggVorbis}, {".oga", FileType::kOggVorbis}, {".opus", FileType::kOpus},
    {".mp3", FileType::kMp3},       {".raw", FileType::kRaw},
};

// Plain WAV counts its size in 32 bits; beyond this many bytes of samples (leaving room
// for the header) only RF64 can hold them.
constexpr int64_t kLargestWavData = 0xFFFFFFFFll - 4096;

int BytesPerSample(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::kPcm16: return 2;
        case SampleEncoding::kPcm24: return 3;
        case SampleEncoding::kFloat32: break;
    }
    return 4;
}

// A WAV that may outgrow plain WAV and is written as RF64.
bool IsLarge(AudioFormat format, int64_t frames) {
    // Dividing the limit, rather than multiplying frames, keeps a huge length from overflowing.
    // Float stereo takes 8 bytes a frame, so 536870399 frames still fit plain WAV and one more
    // makes it large; pcm16, at 4 bytes, reaches 1073740799.
    return frames == AudioFileWriter::kUnknownLength ||
           frames > kLargestWavData / (kChannels * BytesPerSample(format.encoding));
}

// The compressed Ogg and MP3 types return before the encoding is looked at, so whatever encoding
// the format carries has no effect on them. The others combine a container with a sample encoding;
// only plain WAV heeds large.
int SndFormat(AudioFormat format, bool large) {
    switch (format.type) {
        case FileType::kOggVorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case FileType::kOpus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        case FileType::kMp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        default: break;
    }
    int container = SF_FORMAT_WAV;
    switch (format.type) {
        case FileType::kWav: container = large ? SF_FORMAT_RF64 : SF_FORMAT_WAV; break;
        case FileType::kRf64: container = SF_FORMAT_RF64; break;
        case FileType::kW64: container = SF_FORMAT_W64; break;
        case FileType::kAiff: container = SF_FORMAT_AIFF; break;
        case FileType::kFlac: container = SF_FORMAT_FLAC; break;
        // Raw has no header to tell the byte order, so it is fixed here.
        case FileType::kRaw: container = SF_FORMAT_RAW | SF_ENDIAN_LITTLE; break;
        default: break;
    }
    switch (format.encoding) {
        case SampleEncoding::kPcm16: return container | SF_FORMAT_PCM_16;
        case SampleEncoding::kPcm24: return container | SF_FORMAT_PCM_24;
        case SampleEncoding::kFloat32: break;
    }
    return container | SF_FORMAT_FLOAT;
}

// The types libsndfile writes a title into: WAV and RF64 in a LIST INFO chunk, AIFF in
// a NAME chunk, FLAC and Ogg in Vorbis comments, MP3 in an ID3 tag.
bool HoldsTitle(FileType type) { return type != FileType::kW64 && type != FileType::kRaw; }

// libsndfile's calls into a ByteSink.
sf_count_t SinkLength(void* sink) { return static_cast<ByteSink*>(sink)->Length(); }
sf_count_t SinkSeek(sf_count_t offset, int whence, void* sink) {
    return static_cast<ByteSink*>(sink)->Seek(offset, whence);
}
// The callback table needs a read function, but files are opened with SFM_WRITE only; this one
// reports that no bytes were read.
sf_count_t SinkRead(void*, sf_count_t, void*) { return 0; }
sf_count_t SinkWrite(const void* data, sf_count_t size, void* sink) {
    return static_cast<ByteSink*>(sink)->Write(data, size);
}
sf_count_t SinkTell(void* sink) { return static_cast<ByteSink*>(sink)->Tell(); }

}  // namespace

std::string CannotStreamMessage(const std::string& name, FileType type) {
    return name + ": " + std::string(Name(type)) +
           " counts its length in its header, which a pipe cannot go back to, and the length "
           "is not known before: choose --type flac, ogg, opus, mp3 or raw";
}

// Owns the handle, so that an exception between opening and Close still closes it. The destructor
// drops the result of sf_close; Close takes the handle out first in order to see that result.
struct AudioFileWriter::SndFile {
    explicit SndFile(SNDFILE* file) : handle(file) {}
    SndFile(const SndFile&) = delete;
    SndFile& operator=(const SndFile&) = delete;
    ~SndFile() {
        if (handle) sf_close(handle);
    }
    SNDFILE* handle;
};

// The match is exact and minds case: "wav" is found, "WAV" is not.
std::optional<FileType> FileTypeNamed(std::string_view name) {
    for (const TypeName& entry : kTypeNames) {
        if (name == entry.name) return entry.type;
    }
    return std::nullopt;
}

std::optional<SampleEncoding> SampleEncodingNamed(std::string_view name) {
    if (name == "float") return SampleEncoding::kFloat32;
    if (name == "pcm16") return SampleEncoding::kPcm16;
    if (name == "pcm24") return SampleEncoding::kPcm24;
    return std::nullopt;
}

std::string_view Name(FileType type) {
    for (const TypeName& entry : kTypeNames) {
        if (type == entry.type) return entry.name;
    }
    return "wav";
}

std::string_view Name(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::kPcm16: return "pcm16";
        case SampleEncoding::kPcm24: return "pcm24";
        case SampleEncoding::kFloat32: break;
    }
    return "float";
}

// The list is built on the first call and lives as long as the program, so callers may keep the
// reference.
const std::vector<std::string>& FileTypeNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const TypeName& entry : kTypeNames) all.emplace_back(entry.name);
        return all;
    }();
    return names;
}

// The dot belongs to the extension: ".FLAC" is lowered to ".flac" and found, while "flac" finds
// nothing. The lambda takes unsigned char because std::tolower is undefined for negative values
// other than EOF.
std::optional<FileType> FileTypeForExtension(std::string_view extension) {
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Extension& entry : kExtensions) {
        if (lower == entry.extension) return entry.type;
    }
    return std::nullopt;
}

std::string_view FileExtension(FileType type) {
    for (const Extension& entry : kExtensions) {
        if (type == entry.type) return entry.extension;
    }
    return ".wav";
}

bool IsLossy(FileType type) {
    return type == FileType::kOggVorbis || type == FileType::kOpus || type == FileType::kMp3;
}

bool NeedsLength(FileType type) {
    return type == FileType::kWav || type == FileType::kRf64 || type == FileType::kW64 ||
           type == FileType::kAiff;
}

int FileRate(const AudioFormat& format) {
    if (format.type == FileType::kOpus) return kOpusRate;
    return format.rate.value_or(kSampleRate);
}

// At 48000 against the songs' 44100, 100 frames become 108.84 and round to 109. kUnknownLength is
// returned unscaled: at 96000 it would turn into -2 and no longer be recognised.
int64_t FileFrames(const AudioFormat& format, int64_t frames) {
    const int rate = FileRate(format);
    if (rate == kSampleRate || frames == AudioFileWriter::kUnknownLength) return frames;
    return static_cast<int64_t>(
        std::llround(static_cast<double>(frames) * rate / static_cast<double>(kSampleRate)));
}

SampleEncoding DefaultEncoding(FileType type) {
    return type == FileType::kFlac || type == FileType::kAiff ? SampleEncoding::kPcm24
                                                              : SampleEncoding::kFloat32;
}

std::optional<std::string> EncodingRefusal(FileType type, SampleEncoding encoding) {
    if (type == FileType::kFlac && encoding == SampleEncoding::kFloat32)
        return "FLAC holds PCM samples only: choose pcm16 or pcm24";
    return std::nullopt;
}

AudioFileWriter::AudioFileWriter(int descriptor, std::string name, AudioFormat format,
                                 int64_t frames, double gain)
    : name_(std::move(name)), format_(format), gain_(gain) {
    // A descriptor that refuses to tell its offset cannot seek, and is treated as a stream from
    // here on.
    stream_ = ::lseek(descriptor, 0, SEEK_CUR) < 0;
    const bool sized = NeedsLength(format.type);
    if (stream_ && sized && frames == kUnknownLength) {
        throw AudioFileError(CannotStreamMessage(name_, format.type));
    }
    const bool isFloat = format.encoding == SampleEncoding::kFloat32;
    DescriptorSink::HeaderEdits edits;
    // The length is taken at the file's rate, as in Open, so that the edits agree with the
    // container SndFormat picks. A float WAV of unknown length becomes RF64 and gets both edits, a
    // short one only the format edit, and PCM files get neither.
    edits.zeroPeakTime =
        isFloat && (format.type == FileType::kRf64 ||
                    (format.type == FileType::kWav && IsLarge(format, FileFrames(format, frames))));
    edits.standardFloatFormat = isFloat && format.type == FileType::kWav;
    if (format.type == FileType::kOggVorbis || format.type == FileType::kOpus) {
        // Ogg is never rewound, so the stream-numbering filter serves files and pipes.
        ownSink_ = std::make_unique<OggSerialSink>(descriptor);
    } else if (stream_ || format.type == FileType::kMp3 || edits.zeroPeakTime ||
               edits.standardFloatFormat) {
        // Only a type with sizes in its header, going into a stream, has its first bytes held
        // back; FLAC into a pipe, for example, passes through at once.
        ownSink_ = std::make_unique<DescriptorSink>(
            descriptor, edits,
            stream_ && sized ? DescriptorSink::Start::kHeld : DescriptorSink::Start::kAtOnce);
    }
    // Without a filter libsndfile writes to the descriptor itself, as for a pcm16 WAV into a
    // seekable file.
    Open(ownSink_ ? -1 : descriptor, ownSink_.get(), frames);
    // The cast holds because the types that need a length are never the Ogg ones, so this same
    // condition has made ownSink_ a DescriptorSink that holds its bytes. It has to happen before
    // the first Write, since samples must follow the finished header.
    if (stream_ && sized) {
        SendHeaderSizedFor(static_cast<DescriptorSink&>(*ownSink_), FileFrames(format, frames));
    }
}

// ownSink_ stays empty here, so ThrowOnSinkError finds nothing; a failure in the caller's sink
// shows in libsndfile's frame count or in the result of closing.
AudioFileWriter::AudioFileWriter(ByteSink& sink, std::string name, AudioFormat format,
                                 int64_t frames, double gain)
    : name_(std::move(name)), format_(format), gain_(gain) {
    Open(-1, &sink, frames);
}

void AudioFileWriter::Open(int descriptor, ByteSink* sink, int64_t frames) {
    if (const auto refusal = EncodingRefusal(format_.type, format_.encoding))
        throw AudioFileError(*refusal);
    SF_INFO info = {};
    info.samplerate = FileRate(format_);
    // At the songs' own rate converter_ stays null, and Write takes that as the sign to pass the
    // samples on unconverted.
    if (info.samplerate != kSampleRate) {
        converter_ =
            std::make_unique<FileRateConverter>(static_cast<double>(kSampleRate), info.samplerate);
        if (!converter_->Ok()) {
            throw AudioFileError("cannot write " + name_ + ": no rate converter to " +
                                 std::to_string(info.samplerate) + " Hz");
        }
    }
    info.channels = kChannels;
    info.format = SndFormat(format_, IsLarge(format_, FileFrames(format_, frames)));
    // Cleared so that a nonzero errno after a failure can be put down to this attempt; when it is
    // still 0 the message comes from libsndfile instead.
    errno = 0;
    SNDFILE* handle = nullptr;
    if (sink) {
        SF_VIRTUAL_IO io = {SinkLength, SinkSeek, SinkRead, SinkWrite, SinkTell};
        handle = sf_open_virtual(&io, SFM_WRITE, &info, sink);
    } else {
        // SF_FALSE tells libsndfile to leave the descriptor open at sf_close, since it belongs to
        // the caller.
        handle = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    }
    if (!handle) {
        const int error = sf_error(nullptr);
        throw AudioFileError("cannot write " + name_ + ": " +
                             (errno != 0 ? std::strerror(errno) : sf_error_number(error)));
    }
    // Owned before the settings below, so that the throw for a refused title closes the handle.
    file_ = std::make_unique<SndFile>(handle);
    // Beyond full scale, PCM samples are limited rather than wrapped around.
    sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The peak chunk carries the time of writing, so that no two files would agree.
    sf_command(handle, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // A WAV of known length already has its final container, and one asked for as RF64 stays so;
    // only the unknown length may shrink back.
    if (format_.type == FileType::kWav && frames == kUnknownLength) {
        sf_command(handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
    if (format_.type == FileType::kMp3 && stream_) {
        // The info header that tells a variable bit rate's length comes last, and a
        // stream cannot go back for it: at a constant rate the size tells the length.
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(handle, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    if (IsLossy(format_.type) && format_.quality) {
        // libsndfile counts compression: 0 is the best quality, 1 the smallest file.
        double compression = 1.0 - *format_.quality / 10.0;
        // A quality of 7 gives a compression of 0.3, and 10 gives 0. Without a quality the call is
        // skipped and the encoder keeps its default.
        sf_command(handle, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof compression);
    }
    if (!format_.title.empty() && HoldsTitle(format_.type) &&
        sf_set_string(handle, SF_STR_TITLE, format_.title.c_str()) != 0) {
        throw AudioFileError("cannot write " + name_ + ": " + sf_strerror(handle));
    }
    // Float samples escape limiting only in a lossless type: an MP3 whose format still says
    // kFloat32, the default, counts as limited.
    statistics_.limited = format_.encoding != SampleEncoding::kFloat32 || IsLossy(format_.type);
}

void AudioFileWriter::SendHeaderSizedFor(DescriptorSink& sink, int64_t frames) {
    // libsndfile sizes its header by the length of what it writes into: told the whole
    // file's length, it writes the header the finished file will have. What it writes
    // back over the header when it closes goes nowhere, since a stream has passed it.
    const int frameBytes = kChannels * BytesPerSample(format_.encoding);
    // The presumed length is the position in the held bytes plus the samples to come: with 44
    // bytes held and 1000 pcm16 frames, 44 + 4000 = 4044.
    sink.PresumeLength(sink.Tell() + frames * frameBytes);
    sf_command(file_->handle, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    // libsndfile counts a WAV's samples from those written, of which there are none yet.
    CountWavData(sink.HeldBytes(), frames, frameBytes);
    // Nothing may leave before the sizes are right, as the stream cannot take bytes back. A reader
    // that has gone away is noticed by the check that follows.
    sink.Release();
    ThrowOnSinkError("write");
}

// Defined here, where the types behind the unique_ptr members are complete. Without a Close, file_
// is destroyed before ownSink_, which is declared earlier, so sf_close can still write through the
// sink; frames held in the converter are not flushed and errors go unreported.
AudioFileWriter::~AudioFileWriter() = default;

void AudioFileWriter::Write(const float* left, const float* right, int32_t count) {
    if (!file_) throw AudioFileError("write after close: " + name_);
    interleaved_.resize(static_cast<size_t>(count) * kChannels);
    for (int32_t i = 0; i < count; ++i) {
        const float samples[kChannels] = {gain_.ToFullScale(left[i]), gain_.ToFullScale(right[i])};
        for (int channel = 0; channel < kChannels; ++channel) {
            const double magnitude = std::fabs(samples[channel]);
            // A NaN sample makes the peak NaN, and it stays NaN, because no later magnitude
            // compares greater than it.
            if (magnitude > statistics_.peak || std::isnan(magnitude)) {
                statistics_.peak = magnitude;
            }
            // The negated test counts NaN too, which a plain "greater than 1.0" would miss;
            // exactly 1.0 is not counted.
            if (!(magnitude <= 1.0)) ++statistics_.aboveFullScale;
            interleaved_[static_cast<size_t>(i) * kChannels + channel] = samples[channel];
        }
    }
    if (converter_) {
        // The largest int64_t as last frame means no cut: only the flush knows where the file
        // ends.
        WriteConverted(interleaved_.data(), count, std::numeric_limits<int64_t>::max());
    } else {
        WriteFrames(interleaved_.data(), count);
    }
    // Counts input frames, before any conversion: one second adds 44100 even when the file holds
    // 48000 for it.
    statistics_.frames += count;
}

// The sink's stored error is checked first, since it names the write that failed. A short count
// covers the cases without a sink of the writer's own. A count of 0, when the converter has
// brought out nothing yet, passes.
void AudioFileWriter::WriteFrames(const float* interleaved, int64_t count) {
    errno = 0;
    const sf_count_t written = sf_writef_float(file_->handle, interleaved, count);
    ThrowOnSinkError("write");
    if (written != count) {
        throw AudioFileError("cannot write " + name_ + ": " +
                             (errno != 0 ? std::strerror(errno) : sf_strerror(file_->handle)));
    }
}

void AudioFileWriter::ThrowOnSinkError(const char* doing) const {
    if (const int error = ownSink_ ? ownSink_->WriteError() : 0) {
        throw AudioFileError(std::string("cannot ") + doing + " " + name_ + ": " +
                             std::strerror(error));
    }
}

// framesOut_ must not be beyond lastFrame on entry. If lastFrame is 48000 and 47900 frames are
// out, a portion that yields 4458 frames is cut to 100. Output over the limit is dropped, but the
// whole portion still counts in framesIn_.
void AudioFileWriter::WriteConverted(const float* interleaved, int64_t count, int64_t lastFrame) {
    for (int64_t start = 0; start < count;) {
        const size_t portion = static_cast<size_t>(
            std::min<int64_t>(count - start, static_cast<int64_t>(kConverterPortion)));
        converter_->Convert(interleaved + start * kChannels, portion, converted_);
        const int64_t produced = std::min<int64_t>(
            static_cast<int64_t>(converted_.size() / kChannels), lastFrame - framesOut_);
        WriteFrames(converted_.data(), produced);
        framesIn_ += static_cast<int64_t>(portion);
        framesOut_ += produced;
        start += static_cast<int64_t>(portion);
    }
}

// The length due is fixed before the loop because WriteConverted adds the silence to framesIn_ as
// well; computed inside, it would keep moving away. If no frames were written, 0 are due and no
// silence goes in.
void AudioFileWriter::FlushConverter() {
    // The converter holds back the last frames until more input follows: silence
    // pushes them out, and the file ends where the songs' own length falls at its rate.
    const int64_t due = FileFrames(format_, framesIn_);
    const std::vector<float> silence(kConverterPortion * kChannels, 0.0f);
    // Each portion of silence brings out at least as many frames as it puts in.
    while (framesOut_ < due) {
        WriteConverted(silence.data(), static_cast<int64_t>(kConverterPortion), due);
    }
}

// A second call returns at once. The converter is flushed first, while the handle can still take
// frames.
void AudioFileWriter::Close() {
    if (!file_) return;
    if (converter_) FlushConverter();
    errno = 0;
    // Taking the handle out leaves null behind, so the SndFile destructor does not close it a
    // second time.
    const int result = sf_close(std::exchange(file_->handle, nullptr));
    // Reset before either throw, so that even after a failed finish a later Write is refused and a
    // later Close does nothing.
    file_.reset();
    ThrowOnSinkError("finish");
    if (result != 0) {
        throw AudioFileError("cannot finish " + name_ + ": " +
                             (errno != 0 ? std::strerror(errno) : sf_error_number(result)));
    }
}

}  // namespace host
