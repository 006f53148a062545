/*
 * Builds the player's status text without touching the terminal. StatusLine joins the place in the
 * order list, left out when there are no steps, the times from Clock and the level from Meter.
 */
#include "status_line.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

namespace host::play {
namespace {

// The meter spans 48 dB below full scale in this many cells.
constexpr int kMeterCells = 16;
constexpr double kMeterFloorDb = -48.0;

std::string Meter(float peak) {
    // Silence gets a finite -1000 dB, since the logarithm of 0 is infinite and could not be
    // rounded to a cell count.
    const double db = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -1000.0;
    // A peak of 0.5 is about -6.0 dB: (-6.0 + 48) / 48 * 16 rounds to 14 lit cells.
    const int lit = std::clamp(
        static_cast<int>(std::lround((db - kMeterFloorDb) / -kMeterFloorDb * kMeterCells)), 0,
        kMeterCells);
    std::string meter = fmt::format("[{:#<{}}{:-<{}}]", "", lit, "", kMeterCells - lit);
    if (db < kMeterFloorDb) return meter + "  -inf dB";
    return meter + fmt::format(" {:5.1f} dB", db) + (peak > 1.0f ? " CLIP" : "");
}

}  // namespace

std::string Clock(double seconds) {
    seconds = std::max(seconds, 0.0);
    // Cutting to whole tenths before splitting keeps the seconds below 60: 59.96 gives 599 tenths
    // and "0:59.9".
    const auto tenths = static_cast<int64_t>(seconds * 10.0);
    return fmt::format("{}:{:02}.{}", tenths / 600, tenths / 10 % 60, tenths % 10);
}

std::string StatusLine(const PlayerStatus& status) {
    std::string line;
    if (status.stepCount > 0) {
        line += fmt::format("step {:02}/{:02}  row {:02}/{:02}  ", status.place.step,
                            status.stepCount, status.place.rowInStep, status.place.stepRows);
        for (const std::string& pattern : status.place.patterns) line += pattern + " ";
        line += " ";
    }
    line += Clock(status.elapsedSeconds);
    if (status.totalSeconds >= 0.0) line += " / " + Clock(status.totalSeconds);
    line += "  " + Meter(status.peak);
    if (status.paused) line += "  paused";
    return line;
}

}  // namespace host::play
