// A progress bar for long renders, drawn on standard error only when that is a
// terminal, so that logs and pipes never see it.
#pragma once

#include <chrono>
#include <cstdint>

namespace host::cli {

class ProgressBar {
public:
    ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    // Clears the bar's line if it was drawn.
    ~ProgressBar();

    // Redraws the bar at most ten times a second, and not at all during the first
    // half second: a short render finishes before a bar would help.
    void Update(int64_t done, int64_t total);

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_ = false;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

}  // namespace host::cli
