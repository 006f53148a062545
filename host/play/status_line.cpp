/*
 * Builds the status text as a list of prioritised fields and shortens it to the terminal's width.
 * Fields turns a PlayerStatus into texts in display order, Joined strings them together, and
 * StatusLine drops fields and joins again until the line fits. KeyHelp wraps its fixed list
 * instead of dropping from it. Nothing is kept between calls.
 */
#include "status_line.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace host::play {
namespace {

// The meter spans 48 dB below full scale in this many cells.
constexpr int kMeterCells = 16;
constexpr double kMeterFloorDb = -48.0;
constexpr const char* kSeparator = "  ";

// A part of the line, and how much it matters: with too little room the lowest
// priority goes first.
struct Field {
    std::string text;
    int priority = 0;
};

double PeakDecibels(float peak) {
    // Silence has no logarithm, so it gets a level far below the meter's floor: the bar clamps it
    // to no cells and MeterLevel shows it as -inf.
    return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -1000.0;
}

std::string MeterBar(float peak) {
    // Each cell covers 3 dB: a peak at -24 dB gives 24 / 48 * 16 = 8 lit cells. Levels above full
    // scale are held at 16, which also keeps the count of unlit cells from going negative.
    const int lit = std::clamp(static_cast<int>(std::lround((PeakDecibels(peak) - kMeterFloorDb) /
                                                            -kMeterFloorDb * kMeterCells)),
                               0, kMeterCells);
    return fmt::format("[{:#<{}}{:-<{}}]", "", lit, "", kMeterCells - lit);
}

std::string MeterLevel(float peak) {
    const double db = PeakDecibels(peak);
    // Eight characters, as "{:5.1f} dB" gives for levels from the floor up, so the line doesn't
    // shift as sound fades.
    if (db < kMeterFloorDb) return " -inf dB";
    return fmt::format("{:5.1f} dB", db) + (peak > 1.0f ? " CLIP" : "");
}

std::vector<Field> Fields(const PlayerStatus& status) {
    std::vector<Field> fields;
    if (status.stepEntry) fields.push_back({"go to step " + *status.stepEntry + "_", 10});
    if (status.paused) fields.push_back({"paused", 10});
    if (status.stepCount > 0 && status.songOver) {
        fields.push_back({"song over", 8});
    } else if (status.stepCount > 0) {
        // place.step goes on counting through repeated passes of the order list, so it is reduced
        // to one pass: step 14 of 12 shows as 14 % 12 + 1 = 3.
        const int64_t step = status.place.step % status.stepCount + 1;
        fields.push_back({fmt::format("step {:02}/{:02}", step, status.stepCount), 9});
        fields.push_back(
            {fmt::format("row {:02}/{:02}", status.place.rowInStep + 1, status.place.stepRows), 6});
        std::string patterns;
        for (const std::string& pattern : status.place.patterns) {
            patterns += (patterns.empty() ? "" : " ") + pattern;
        }
        if (!patterns.empty()) fields.push_back({patterns, 1});
    }
    if (status.live) {
        fields.push_back(
            {fmt::format("MIDI {} notes, {} held", status.live->notes, status.live->held), 7});
    }
    fields.push_back({Clock(status.elapsedSeconds), 8});
    // Its priority is below the clock's, so the total is dropped before the time it follows.
    if (status.totalSeconds >= 0.0) fields.push_back({"/ " + Clock(status.totalSeconds), 4});
    fields.push_back({MeterBar(status.peak), 2});
    fields.push_back({MeterLevel(status.peak), 5});
    if (status.volumeDecibels != 0.0) {
        fields.push_back({fmt::format("vol {:+.0f} dB", status.volumeDecibels), 3});
    }
    return fields;
}

std::string Joined(const std::vector<Field>& fields) {
    std::string line;
    for (const Field& field : fields) {
        // The total follows the time it belongs to with one space only.
        const bool total = field.text.rfind("/ ", 0) == 0;
        if (!line.empty()) line += total ? " " : kSeparator;
        line += field.text;
    }
    return line;
}

}  // namespace

std::string Clock(double seconds) {
    // Rounding to tenths comes before the split so that a carry reaches the minutes: 59.96 becomes
    // 600 tenths and shows as 1:00.0, not 0:60.0.
    const int64_t tenths = std::llround(std::max(seconds, 0.0) * 10.0);
    return fmt::format("{}:{:02}.{}", tenths / 600, tenths / 10 % 60, tenths % 10);
}

std::string StatusLine(const PlayerStatus& status, int width) {
    const size_t room = static_cast<size_t>(std::max(width - 1, 1));
    std::vector<Field> fields = Fields(status);
    std::string line = Joined(fields);
    while (line.size() > room && fields.size() > 1) {
        // Among equal priorities the leftmost field goes first, since min_element returns the
        // first minimum.
        fields.erase(std::min_element(
            fields.begin(), fields.end(),
            [](const Field& a, const Field& b) { return a.priority < b.priority; }));
        line = Joined(fields);
    }
    // The last field left may still be too long and is cut.
    line.resize(std::min(line.size(), room));
    return line;
}

std::string KeyHelp(int width) {
    static const char* const kKeys[] = {
        "space pause", "left/right step back/on", "1-9... Enter go to step",
        "+/- volume",  "h or ? these keys",       "q quit"};
    const size_t room = static_cast<size_t>(std::max(width - 1, 1));
    std::string help, line = "keys:";
    for (const char* key : kKeys) {
        const std::string part = std::string(line.empty() ? "" : "  ") + key;
        // A key text that doesn't fit moves whole to a new indented line. The last line gets no
        // newline.
        if (!line.empty() && line.size() + part.size() > room) {
            help += line + "\n";
            line = std::string("  ") + key;
        } else {
            line += part;
        }
    }
    help += line;
    return help;
}

}  // namespace host::play
