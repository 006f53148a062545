/*
 * Searches a song's order list for a first pitch and prints a note when there is none. The walk
 * counts rows from the song's start, so rows beyond its length are not searched.
 */
#include "host/cli/silent_song.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>

namespace host::cli {
namespace {

bool IsPitch(int32_t note) { return note >= 0 && note < kReleaseNote; }

// A pitch within the first rows of pattern.
bool HasPitch(const Pattern& pattern, int64_t rows) {
    // A step may last longer than the rows its pattern holds; the smaller count keeps the index in
    // range.
    const auto written = std::min(static_cast<int64_t>(pattern.rows.size()), rows);
    for (int64_t row = 0; row < written; ++row) {
        for (const Cell& cell : pattern.rows[static_cast<size_t>(row)].cells) {
            if (IsPitch(cell.note)) return true;
        }
    }
    return false;
}

}  // namespace

bool PlaysANote(const Song& song) {
    // One pass through the order list holds every row a longer song repeats.
    int64_t start = 0;
    for (size_t index = 0; index < song.order.size(); ++index) {
        const OrderStep step = song.order[index];
        if (start >= song.lengthRows) break;
        // The song's end can cut a step short: in a 100-row song, a 64-row step starting at row 96
        // has 4 rows searched.
        const int64_t rows = std::min(step.rowCount, song.lengthRows - start);
        for (const size_t pattern : step.patterns) {
            if (HasPitch(song.patterns[pattern], rows)) return true;
        }
        start += step.rowCount;
    }
    return false;
}

void NoteWhenSilent(const std::string& songFile, const Song& song, const std::string& outcome) {
    if (PlaysANote(song)) return;
    fmt::print(stderr, "machine-host: note: {} has no notes: {}\n", songFile, outcome);
}

}  // namespace host::cli
