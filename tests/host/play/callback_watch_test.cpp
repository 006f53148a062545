// The watch on the callback: a device is lost only after the callback has not run for
// the whole patience, counted from its last call; a callback that keeps coming, however
// rarely within the patience, keeps it alive.
#include "host/play/callback_watch.h"

#include <gtest/gtest.h>

namespace host::play {
namespace {

using std::chrono::milliseconds;

TEST(CallbackWatch, LostOnlyAfterAWholePatienceWithoutACall) {
    OutputState state;
    const auto start = CallbackWatch::Clock::time_point{} + std::chrono::hours(1);
    CallbackWatch watch(state, milliseconds(1000), start);
    EXPECT_FALSE(watch.Lost(start + milliseconds(1000)));
    // A call just before the patience ran out starts it anew.
    state.callbacks.fetch_add(1);
    EXPECT_FALSE(watch.Lost(start + milliseconds(999)));
    EXPECT_FALSE(watch.Lost(start + milliseconds(1999)));
    EXPECT_DOUBLE_EQ(watch.SilentSeconds(start + milliseconds(1999)), 1.0);
    EXPECT_TRUE(watch.Lost(start + milliseconds(2000)));
    // Calls that come back end the loss.
    state.callbacks.fetch_add(1);
    EXPECT_FALSE(watch.Lost(start + milliseconds(2500)));
}

TEST(CallbackWatch, PatienceIsTenLatenciesFromOneToTwoSeconds) {
    const struct {
        double latencySeconds;
        double patienceSeconds;
    } cases[] = {{0.0, 1.0}, {0.0116, 1.0}, {0.1, 1.0}, {0.15, 1.5}, {0.25, 2.0}, {97391.5, 2.0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(
            std::chrono::duration<double>(CallbackWatch::PatienceFor(c.latencySeconds)).count(),
            c.patienceSeconds)
            << c.latencySeconds;
    }
}

}  // namespace
}  // namespace host::play
