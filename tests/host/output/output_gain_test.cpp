// The last step on the way out: the host's ±32768 brought to full scale 1.0 with the
// user's gain, rounded to float once from a double product (a float product would
// round twice and land one step lower in the cases below); a block scaled in place and
// a sound file written with a gain hold the same bits as each sample alone.
#include "host/output/output_gain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/output/audio_file.h"
#include "host_test_support.h"

namespace host {
namespace {

struct Case {
    uint32_t sampleBits;
    double gain;
    uint32_t expectedBits;
};

// 3.81 (0x4073D70A) at 0.7 and at -6 dB, where one rounding and two differ; full-scale
// and beyond-full-scale samples, exact at gain 1 and 2.
const Case kCases[] = {
    {0x4073D70Au, 0.7, 0x38AAB021u},
    {0x4073D70Au, 0.50118723362727224, 0x38746B43u},
    {std::bit_cast<uint32_t>(24000.0f), 1.0, std::bit_cast<uint32_t>(0.732421875f)},
    {std::bit_cast<uint32_t>(48000.0f), 2.0, std::bit_cast<uint32_t>(2.9296875f)},
    {std::bit_cast<uint32_t>(-32768.0f), 1.0, std::bit_cast<uint32_t>(-1.0f)},
};

TEST(OutputGain, RoundsTheProductOnceAndABlockAsEachSample) {
    for (const Case& c : kCases) {
        const OutputGain gain(c.gain);
        const float sample = std::bit_cast<float>(c.sampleBits);
        EXPECT_EQ(std::bit_cast<uint32_t>(gain.ToFullScale(sample)), c.expectedBits)
            << std::hex << c.sampleBits << " at gain " << c.gain;
        std::vector<float> block = {sample, -sample, sample};
        gain.ToFullScale(block.data(), block.size());
        EXPECT_EQ(std::bit_cast<uint32_t>(block[0]), c.expectedBits);
        EXPECT_EQ(block[1], -block[0]);
        EXPECT_EQ(block[2], block[0]);
    }
}

TEST(OutputGain, AFileWrittenWithAGainHoldsTheSameBits) {
    const testing::ScratchFolder folder;
    const auto path = folder / "gain.wav";
    std::vector<float> left, right;
    for (const Case& c : kCases) {
        left.push_back(std::bit_cast<float>(c.sampleBits));
        right.push_back(-left.back());
    }
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(descriptor, 0);
    {
        AudioFileWriter writer(descriptor, path.string(), AudioFormat{},
                               static_cast<int64_t>(left.size()), 0.7);
        writer.Write(left.data(), right.data(), static_cast<int32_t>(left.size()));
        writer.Close();
    }
    ::close(descriptor);

    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(left.size() * 2);
    EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames),
              static_cast<sf_count_t>(left.size()));
    sf_close(file);
    const OutputGain gain(0.7);
    for (size_t i = 0; i < left.size(); ++i) {
        EXPECT_EQ(samples[2 * i], gain.ToFullScale(left[i])) << "frame " << i;
        EXPECT_EQ(samples[2 * i + 1], gain.ToFullScale(right[i])) << "frame " << i;
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(samples[0]), 0x38AAB021u);
}

}  // namespace
}  // namespace host
