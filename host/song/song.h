// A song as the sequencer plays it: tempo, machines with their settings and routing,
// patterns of rows, and the order in which the patterns play. Every name in the file
// has been resolved and every value checked against the plug-ins' descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/loader/plugin_library.h"
#include "interface/contract.h"

namespace host {

// Note values of a pattern cell as the machines receive them, and the rate of every song.
using machines::kNoNote;
using machines::kReleaseNote;
using machines::kSampleRate;
// Samples in one minute at kSampleRate: a row lasts kSamplesPerMinute / (bpm × rows per beat).
inline constexpr int64_t kSamplesPerMinute = 60 * kSampleRate;

using machines::kMaxTracks;

struct ParameterSetting {
    int32_t index = 0;
    int32_t value = 0;
};

// One track of one row: what PatternRow receives for that track.
struct Cell {
    int32_t note = kNoNote;
    int32_t command = 0;
    int32_t value = 0;

    friend bool operator==(const Cell&, const Cell&) = default;
};

// One row of a pattern: parameter changes, then one cell per track of the machine.
struct Row {
    std::vector<ParameterSetting> parameterChanges;
    // From track 0 on, at most the machine's track count; tracks after the last cell
    // are empty.
    std::vector<Cell> cells;
};

struct SongMachine {
    std::string name;
    std::string libraryName;
    const PluginLibrary* library = nullptr;  // owned by the catalog the song was read with
    int32_t trackCount = 0;
    // Delivered through ParameterChanged, in this order, right after the machine is made.
    std::vector<ParameterSetting> parameters;
    // Indices of the effects this machine feeds, in the order written.
    std::vector<size_t> outputs;
    bool feedsMaster = false;

    bool IsGenerator() const { return library->Descriptor().kind == machines::kKindGenerator; }
};

// The machines' names in the order declared, for the nearest to a mistyped one.
inline std::vector<std::string> MachineNames(const std::vector<SongMachine>& machines) {
    std::vector<std::string> names;
    for (const SongMachine& machine : machines) names.push_back(machine.name);
    return names;
}

struct Pattern {
    std::string name;
    size_t machine = 0;
    // The rows written, in order; rows from rows.size() up to length are empty.
    std::vector<Row> rows;
    int64_t length = 0;
};

// One entry of the order list: patterns that start together, at most one per machine.
// The step lasts as long as its longest pattern.
struct OrderStep {
    std::span<const uint32_t> patterns;  // indices into Song::patterns
    int64_t rowCount = 0;
};

// The order list's steps, kept flat: a song of a few bytes a step may have millions of
// them, so a step costs a few bytes too, not a vector of its own.
class OrderSteps {
public:
    void Add(std::span<const uint32_t> patterns, int64_t rowCount) {
        patterns_.insert(patterns_.end(), patterns.begin(), patterns.end());
        ends_.push_back(static_cast<uint32_t>(patterns_.size()));
        rowCounts_.push_back(static_cast<int32_t>(rowCount));
    }
    // Room for steps of one pattern each, so that a long list is not grown twice over.
    void Reserve(size_t steps) {
        patterns_.reserve(steps);
        ends_.reserve(steps);
        rowCounts_.reserve(steps);
    }
    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    OrderStep operator[](size_t step) const {
        const uint32_t begin = step == 0 ? 0 : ends_[step - 1];
        return {std::span<const uint32_t>(patterns_).subspan(begin, ends_[step] - begin),
                rowCounts_[step]};
    }

private:
    std::vector<uint32_t> patterns_;  // every step's patterns, one step after another
    std::vector<uint32_t> ends_;      // where each step's patterns end in patterns_
    std::vector<int32_t> rowCounts_;  // a step lasts at most a pattern's longest length
};

struct Song {
    std::string title;
    int32_t beatsPerMinute = 125;
    int32_t rowsPerBeat = 4;
    int32_t blockSize = 256;  // the largest Render call
    std::vector<SongMachine> machines;
    std::vector<Pattern> patterns;
    OrderSteps order;
    // Rows played; the order list repeats from its start when this is longer.
    int64_t lengthRows = 0;
    // Every machine once, each after all the machines that feed it.
    std::vector<size_t> renderOrder;

    // First sample of row, exact: the fraction of a sample that a row's length may
    // have is carried, never rounded away, so a long song does not drift.
    int64_t RowStart(int64_t row) const {
        return row * kSamplesPerMinute / (int64_t{beatsPerMinute} * rowsPerBeat);
    }
    int64_t LengthSamples() const { return RowStart(lengthRows); }
};

}  // namespace host
