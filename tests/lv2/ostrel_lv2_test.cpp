// Ostrel's LV2 bundle: its inputs come back inverted, whatever buffers the host connects.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lilv_host.h"

namespace lv2_test {
namespace {

// Runs Ostrel through the host wrapper and compares its outputs with the negated inputs. The first
// test puts one instance through four runs: separate buffers, outputs over their own inputs,
// outputs over the opposite inputs, and separate buffers again after a control change. The second
// feeds numbers around the smallest normal float, where subnormals must become zeros and the rest
// keep their exact size. Run takes the two outputs before the two inputs.
TEST(OstrelLv2, InvertsSeparateSameAndCrossedBuffers) {
    constexpr uint32_t kCount = 1000;  // more than one of its internal portions
    std::vector<float> left(kCount), right(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        // Left is never negative and right always is, so swapped channels would fail: at index 4
        // the inputs 1 and -4.5 must come back as -1 and 4.5.
        left[i] = static_cast<float>(i) * 0.25f;
        right[i] = -static_cast<float>(i) - 0.5f;
    }
    Instance ostrel(kOstrelUri, 48000.0);
    ASSERT_TRUE(ostrel.ok());
    std::vector<float> outLeft(kCount), outRight(kCount);
    ostrel.Run(kCount, {}, outLeft.data(), outRight.data(), left.data(), right.data());
    std::vector<float> inPlaceLeft = left, inPlaceRight = right;
    ostrel.Run(kCount, {}, inPlaceLeft.data(), inPlaceRight.data(), inPlaceLeft.data(),
               inPlaceRight.data());
    // Left in goes to the right out's buffer and the other way round.
    std::vector<float> crossedLeft = left, crossedRight = right;
    // The left output is crossedRight's memory and the right output crossedLeft's, so writing one
    // output before both inputs of that stretch are read would destroy samples still needed.
    ostrel.Run(kCount, {}, crossedRight.data(), crossedLeft.data(), crossedLeft.data(),
               crossedRight.data());
    ostrel.SetControl("nofunction", 128.0f);
    std::vector<float> afterChange(kCount), afterChangeRight(kCount);
    ostrel.Run(kCount, {}, afterChange.data(), afterChangeRight.data(), left.data(), right.data());
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(outLeft[i], -left[i]);
        ASSERT_EQ(outRight[i], -right[i]);
        ASSERT_EQ(inPlaceLeft[i], -left[i]);
        ASSERT_EQ(inPlaceRight[i], -right[i]);
        ASSERT_EQ(crossedRight[i], -left[i]);
        ASSERT_EQ(crossedLeft[i], -right[i]);
        ASSERT_EQ(afterChange[i], -left[i]);
    }
    EXPECT_EQ(ostrel.RunTraffic(), 0u);
}

TEST(OstrelLv2, SubnormalInputsComeBackAsZerosAndTheRestInvertedExactly) {
    constexpr float kSmallestNormal = std::numeric_limits<float>::min();
    const std::vector<float> left = {kSmallestNormal / 2,
                                     -std::numeric_limits<float>::denorm_min(),
                                     kSmallestNormal,
                                     -kSmallestNormal * 1.5f,
                                     0.25f,
                                     -0.0f};
    const std::vector<float> right = {-kSmallestNormal * 0.75f, 1e-40f, 1.0f, -1.0f, 1e-30f, 0.0f};
    Instance ostrel(kOstrelUri, 44100.0);
    ASSERT_TRUE(ostrel.ok());
    const auto count = static_cast<uint32_t>(left.size());
    std::vector<float> outLeft(count), outRight(count);
    ostrel.Run(count, {}, outLeft.data(), outRight.data(), left.data(), right.data());
    for (uint32_t i = 0; i < count; ++i) {
        for (const auto& [in, out] : {std::pair{left[i], outLeft[i]}, {right[i], outRight[i]}}) {
            SCOPED_TRACE(in);
            if (std::fpclassify(in) == FP_SUBNORMAL) {
                EXPECT_EQ(std::fpclassify(out), FP_ZERO);
            } else {
                EXPECT_EQ(out, -in);
                // EXPECT_EQ takes 0.0f and -0.0f as equal, so the sign is compared apart: an input
                // of -0.0f must return as 0.0f.
                EXPECT_EQ(std::signbit(out), !std::signbit(in));
            }
        }
    }
}

}  // namespace
}  // namespace lv2_test
