// The sound-file writer on its own: a WAV whose data outgrows the 4 GiB that plain WAV
// can count turns into RF64 with its true size, and one that stays below remains plain
// WAV. The bytes go to a sink that keeps only the headers, so nothing of the 4 GiB
// touches a disk.
#include "host/output/audio_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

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

}  // namespace
}  // namespace host
