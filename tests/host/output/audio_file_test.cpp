// The sound-file writer on its own: a WAV whose data outgrows the 4 GiB that plain WAV
// can count turns into RF64 with its true size, and one that stays below remains plain
// WAV (the bytes go to a sink that keeps only the headers, so nothing of the 4 GiB
// touches a disk); a float WAV has the standard format chunk; and into a pipe of unknown
// length only the types without sizes in their header go.
#include "host/output/audio_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host_test_support.h"

namespace host {
namespace {

// Keeps the first bytes, where the headers live, and counts the rest.
class HeaderSink : public ByteSink {
public:
    static constexpr int64_t kKept = 4096;

    int64_t Write(const void* data, int64_t size) override {
        if (position_ < kKept) {
            const int64_t kept = std::min(size, kKept - position_);
            std::memcpy(header_ + position_, data, static_cast<size_t>(kept));
        }
        position_ += size;
        length_ = std::max(length_, position_);
        return size;
    }
    int64_t Seek(int64_t offset, int whence) override {
        position_ = whence == SEEK_SET   ? offset
                    : whence == SEEK_CUR ? position_ + offset
                                         : length_ + offset;
        return position_;
    }
    int64_t Tell() override { return position_; }
    int64_t Length() override { return length_; }

    std::string Text(size_t at, size_t size) const { return std::string(header_ + at, size); }
    uint64_t Number(size_t at, size_t bytes) const {
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i) {
            value |= uint64_t{static_cast<unsigned char>(header_[at + i])} << (8 * i);
        }
        return value;
    }

private:
    char header_[kKept] = {};
    int64_t position_ = 0;
    int64_t length_ = 0;
};

constexpr int32_t kBlock = 1 << 16;  // frames per Write

// Writes frames of silence as float WAV, the default format, into sink, telling the
// writer the length to come or not.
void WriteSilence(HeaderSink& sink, int64_t frames, bool lengthKnown) {
    AudioFileWriter writer(sink, "big.wav", AudioFormat{},
                           lengthKnown ? frames : AudioFileWriter::kUnknownLength);
    const std::vector<float> silence(kBlock, 0.0f);
    for (int64_t left = frames; left > 0; left -= kBlock) {
        writer.Write(silence.data(), silence.data(),
                     static_cast<int32_t>(std::min<int64_t>(left, kBlock)));
    }
    writer.Close();
}

TEST(AudioFileWriter, AWavBeyondFourGibibytesIsRf64WithItsTrueSizeAndASmallOneStaysWav) {
    // 8 bytes a frame: 2^29 + 2^16 frames hold 4 GiB and half a mebibyte of data.
    constexpr int64_t kBigFrames = (int64_t{1} << 29) + kBlock;
    HeaderSink big;
    WriteSilence(big, kBigFrames, true);
    ASSERT_EQ(big.Text(0, 4), "RF64");
    ASSERT_EQ(big.Text(12, 4), "ds64");
    // The ds64 chunk: RIFF size, data size and frame count, each in 64 bits.
    EXPECT_EQ(big.Number(20, 8), static_cast<uint64_t>(big.Length() - 8));
    EXPECT_EQ(big.Number(28, 8), static_cast<uint64_t>(kBigFrames * 8));
    EXPECT_EQ(big.Number(36, 8), static_cast<uint64_t>(kBigFrames));

    // Of unknown length, as a live recording is, a small file still ends up a WAV.
    for (const bool lengthKnown : {true, false}) {
        SCOPED_TRACE(lengthKnown ? "length known" : "length unknown");
        HeaderSink small;
        WriteSilence(small, 1000, lengthKnown);
        EXPECT_EQ(small.Text(0, 4), "RIFF");
        EXPECT_EQ(small.Number(4, 4), static_cast<uint64_t>(small.Length() - 8));
    }
}

// A float WAV's format chunk as readers expect it of any type but PCM: 18 bytes, the
// float tag and an empty extension, whether the length was known (a render) or not (a
// live recording, which starts as RF64 and stays small).
TEST(AudioFileWriter, AFloatWavHasTheStandardFormatChunkWhetherItsLengthIsKnownOrNot) {
    testing::ScratchFolder folder;
    constexpr int32_t kFrames = 1000;
    const std::vector<float> ramp = [] {
        std::vector<float> samples(kFrames);
        for (int32_t i = 0; i < kFrames; ++i) {
            samples[static_cast<size_t>(i)] = 30.0f * static_cast<float>(i);
        }
        return samples;
    }();
    // A title's LIST chunk takes the place of libsndfile's padding.
    for (const auto& [lengthKnown, title] : {std::pair{true, ""}, std::pair{false, ""},
                                             std::pair{true, "A title"}, std::pair{true, "Odd"}}) {
        SCOPED_TRACE(std::string(lengthKnown ? "length known" : "length unknown") + " " + title);
        const auto path =
            folder / ((lengthKnown ? "known" : "unknown") + std::string(title) + ".wav");
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(descriptor, 0);
        AudioFormat titled;
        titled.title = title;
        AudioFileWriter writer(descriptor, path.string(), titled,
                               lengthKnown ? kFrames : AudioFileWriter::kUnknownLength);
        writer.Write(ramp.data(), ramp.data(), kFrames);
        writer.Close();
        ::close(descriptor);

        const std::string bytes = testing::ReadFile(path);
        ASSERT_EQ(bytes.substr(0, 4), "RIFF");
        const auto number = [&bytes](size_t at, size_t size) {
            uint32_t value = 0;
            for (size_t i = 0; i < size; ++i) {
                value |= uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
            }
            return value;
        };
        EXPECT_EQ(number(4, 4), bytes.size() - 8) << "the RIFF size";
        // A recording keeps the room of the RF64 header it began with in a chunk before.
        size_t format = 12;
        while (format + 8 < bytes.size() && bytes.compare(format, 4, "fmt ") != 0) {
            format += 8 + number(format + 4, 4);
        }
        ASSERT_LT(format + 26, bytes.size()) << "a format chunk";
        EXPECT_EQ(number(format + 4, 4), 18u) << "the chunk's size";
        EXPECT_EQ(number(format + 8, 2), 3u) << "IEEE float";
        EXPECT_EQ(number(format + 24, 2), 0u) << "the extension is empty";
        if (std::system("command -v soxi >/dev/null") == 0) {
            const auto messages = folder / "messages";
            EXPECT_EQ(std::system(
                          ("soxi '" + path.string() + "' >/dev/null 2>'" + messages.string() + "'")
                              .c_str()),
                      0);
            EXPECT_EQ(testing::ReadFile(messages), "") << "soxi has no warning";
        }

        SF_INFO info = {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<float> read(2 * kFrames);
        EXPECT_EQ(sf_readf_float(file, read.data(), kFrames), kFrames);
        sf_close(file);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        for (int32_t i = 0; i < kFrames; ++i) {
            ASSERT_EQ(read[2 * static_cast<size_t>(i)], 30.0f * static_cast<float>(i) / 32768.0f)
                << i;
        }
    }
}

// At another rate a second of a 1 kHz sine is a second of the same sine at that rate:
// the file's rate, its length to the nearest frame, and sample by sample the sine
// itself, neither shifted nor detuned.
TEST(AudioFileWriter, AnotherRateHoldsTheSameSoundAtThatRate) {
    testing::ScratchFolder folder;
    constexpr double kPi = 3.14159265358979323846;
    constexpr int32_t kFrames = 44100 + 37;
    std::vector<float> sine(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        sine[static_cast<size_t>(i)] =
            static_cast<float>(16384.0 * std::sin(2.0 * kPi * 1000.0 * i / 44100.0));
    }
    for (const int rate : {48000, 96000, 22050}) {
        SCOPED_TRACE(rate);
        const auto path = folder / (std::to_string(rate) + ".wav");
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(descriptor, 0);
        AudioFormat format;
        format.rate = rate;
        AudioFileWriter writer(descriptor, path.string(), format, kFrames);
        for (int32_t start = 0; start < kFrames; start += 1000) {
            const int32_t count = std::min(1000, kFrames - start);
            writer.Write(sine.data() + start, sine.data() + start, count);
        }
        writer.Close();
        ::close(descriptor);

        SF_INFO info = {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.samplerate, rate);
        const int64_t expectedFrames = std::llround(kFrames * static_cast<double>(rate) / 44100.0);
        ASSERT_EQ(info.frames, expectedFrames);
        std::vector<float> read(static_cast<size_t>(2 * info.frames));
        EXPECT_EQ(sf_readf_float(file, read.data(), info.frames), info.frames);
        sf_close(file);
        // Away from the edges, where the converter sees the sine begin and end, the
        // rising zero crossings fall 1 ms apart to within a thousandth of a frame, and the
        // samples are the sine's at this rate, in time with the input (measured: within
        // a ten-thousandth of a frame at 48, 96 and 22.05 kHz).
        std::vector<double> crossings;  // in frames, interpolated
        for (int64_t i = rate / 100; i < info.frames - rate / 100; ++i) {
            const float before = read[static_cast<size_t>(2 * i)];
            const float after = read[static_cast<size_t>(2 * i + 2)];
            ASSERT_EQ(read[static_cast<size_t>(2 * i + 1)], before) << i;
            if (before < 0.0f && after >= 0.0f) {
                crossings.push_back(static_cast<double>(i) + before / (before - after));
            }
        }
        const double period = rate / 1000.0;
        ASSERT_GT(crossings.size(), 900u);
        EXPECT_NEAR(
            (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1),
            period, 1e-3);
        double shift = 0.0;
        for (const double crossing : crossings) shift += std::remainder(crossing, period);
        shift /= static_cast<double>(crossings.size());
        EXPECT_LT(std::fabs(shift), 0.01);
        for (int64_t i = rate / 100; i < info.frames - rate / 100; ++i) {
            const double expected =
                0.5 * std::sin(2.0 * kPi * 1000.0 * (static_cast<double>(i) - shift) / rate);
            ASSERT_NEAR(read[static_cast<size_t>(2 * i)], expected, 1e-3) << i;
        }
    }
}

// Into a pipe a header that counts sizes needs the length up front: without it, those
// types are refused before a byte is written, and the others stream.
TEST(AudioFileWriter, IntoAPipeOfUnknownLengthOnlyTypesWithoutSizesInTheirHeaderGo) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    for (const FileType type : {FileType::kWav, FileType::kRf64, FileType::kW64, FileType::kAiff}) {
        SCOPED_TRACE(Name(type));
        AudioFormat format;
        format.type = type;
        format.encoding = DefaultEncoding(type);
        EXPECT_THROW(AudioFileWriter(ends[1], "-", format, AudioFileWriter::kUnknownLength),
                     AudioFileError);
    }
    AudioFormat flac;
    flac.type = FileType::kFlac;
    flac.encoding = SampleEncoding::kPcm24;
    AudioFileWriter writer(ends[1], "-", flac, AudioFileWriter::kUnknownLength);
    const std::vector<float> silence(100, 0.0f);
    writer.Write(silence.data(), silence.data(), 100);
    writer.Close();
    ::close(ends[1]);
    char start[4] = {};
    EXPECT_EQ(::read(ends[0], start, 4), 4);
    EXPECT_EQ(std::string(start, 4), "fLaC");
    ::close(ends[0]);
}

}  // namespace
}  // namespace host
