/*
 * Runs a five-frame FIFO around its end and checks order, refused pushes and short pops.
 */
#include "live/stereo_fifo.h"

#include <gtest/gtest.h>

namespace live {
namespace {

TEST(StereoFifo, KeepsOrderAcrossTheWrapAndRefusesOverflow) {
    StereoFifo fifo(5);
    const float left[4] = {1, 2, 3, 4};
    const float right[4] = {-1, -2, -3, -4};
    ASSERT_TRUE(fifo.Push(left, right, 3));
    float outL[5] = {}, outR[5] = {};
    ASSERT_EQ(fifo.Pop(outL, outR, 2), 2u);
    ASSERT_TRUE(fifo.Push(left, right, 4));  // wraps
    EXPECT_FALSE(fifo.Push(left, right, 1));
    EXPECT_FALSE(fifo.PushSilence(1));
    // Asking for 9 yields the 5 stored: the 3 left from the first push, then 1 to 4. The refused
    // pushes added nothing.
    ASSERT_EQ(fifo.Pop(outL, outR, 9), 5u);
    const float wantL[5] = {3, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(outL[i], wantL[i]);
        EXPECT_EQ(outR[i], -wantL[i]);
    }
    EXPECT_TRUE(fifo.PushSilence(5));
    EXPECT_EQ(fifo.Pop(outL, outR, 5), 5u);
    EXPECT_EQ(outL[4], 0.0f);
}

}  // namespace
}  // namespace live
