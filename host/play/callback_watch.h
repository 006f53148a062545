// Notices a device that stopped asking for sound. When its JACK server dies or stops,
// or a USB device goes away, PortAudio says nothing: the callback is simply never
// called again, and whatever waits for it waits forever. Every wait of the player on
// the callback asks this as well, and gives up once the callback has not run for the
// watch's patience.
#pragma once

#include <chrono>
#include <cstdint>

#include "output_state.h"

namespace host::play {

class CallbackWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Watches state's callbacks from now on.
    CallbackWatch(const OutputState& state, Clock::duration patience,
                  Clock::time_point now = Clock::now());

    // Patience for a device whose frames take latencySeconds from the ring to the
    // sound, as it reports: far beyond any gap between two calls of a working device,
    // and still short enough that the user hears of a lost device within seconds.
    static Clock::duration PatienceFor(double latencySeconds);

    Clock::duration Patience() const { return patience_; }

    // Whether the callback has not been called for longer than the patience, counted
    // from its last call seen here (or from the watch's start).
    bool Lost(Clock::time_point now = Clock::now());
    // Seconds since the callback was last seen to run.
    double SilentSeconds(Clock::time_point now = Clock::now()) const;

private:
    const OutputState& state_;
    Clock::duration patience_;
    uint64_t lastCount_;
    Clock::time_point lastProgress_;
};

}  // namespace host::play
