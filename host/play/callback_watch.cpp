#include "callback_watch.h"

#include <algorithm>

namespace host::play {
namespace {

// A working device calls at least once per latency; ten of them missed, or a second,
// whichever is longer, is no scheduling hiccup. Some devices report latencies of hours
// (a JACK port whose latency nobody set): a device silent for two seconds is lost,
// whatever it reports.
constexpr double kLatenciesOfPatience = 10.0;
constexpr double kLeastPatienceSeconds = 1.0;
constexpr double kMostPatienceSeconds = 2.0;

}  // namespace

CallbackWatch::CallbackWatch(const OutputState& state, Clock::duration patience,
                             Clock::time_point now)
    : state_(state),
      patience_(patience),
      lastCount_(state.callbacks.load(std::memory_order_relaxed)),
      lastProgress_(now) {}

CallbackWatch::Clock::duration CallbackWatch::PatienceFor(double latencySeconds) {
    const double seconds = std::clamp(kLatenciesOfPatience * latencySeconds, kLeastPatienceSeconds,
                                      kMostPatienceSeconds);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool CallbackWatch::Lost(Clock::time_point now) {
    const uint64_t count = state_.callbacks.load(std::memory_order_relaxed);
    if (count != lastCount_) {
        lastCount_ = count;
        lastProgress_ = now;
        return false;
    }
    return now - lastProgress_ > patience_;
}

double CallbackWatch::SilentSeconds(Clock::time_point now) const {
    return std::chrono::duration<double>(now - lastProgress_).count();
}

}  // namespace host::play
