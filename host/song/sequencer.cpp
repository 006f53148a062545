/*
 * Advances the song in stretches of at most one block, each ending no later than the next row, the
 * song's end or the end of the rendering. Rows due at a stretch's first sample are delivered
 * before it is rendered, and at the song's end all machines are stopped once. The machines then
 * render in routing order into buffers of their own, from which effects take their input and the
 * master its mix. The solo sets must be settled before the input lists, which are filtered by
 * them.
 */
#include "host/song/sequencer.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "host/song/routing.h"

namespace host {
Sequencer::Sequencer(const Song& song, const PlaybackOptions& options,
                     machines::HostServices* services)
    : song_(song),
      upstream_(song.machines.size(), true),
      downstream_(song.machines.size(), true),
      order_(song.order) {
    if (options.solo) {
        const auto found =
            std::find_if(song.machines.begin(), song.machines.end(),
                         [&](const SongMachine& m) { return m.name == *options.solo; });
        if (found == song.machines.end()) {
            throw std::invalid_argument("the song has no machine '" + *options.solo + "' to solo");
        }
        MarkSoloPaths(song, static_cast<size_t>(found - song.machines.begin()), upstream_,
                      downstream_);
    }
    for (const SongMachine& machine : song.machines) {
        machines_.push_back(machine.library->CreateMachine(services));
        for (const ParameterSetting& setting : machine.parameters) {
            machines_.back()->ParameterChanged(setting.index, setting.value);
        }
    }
    // Each effect's inputs, found once: the machines routed to it whose signal is heard
    // there, in the order they are declared (the order in which they are added up).
    inputs_.resize(song.machines.size());
    for (size_t feeder = 0; feeder < song.machines.size(); ++feeder) {
        for (const size_t output : song.machines[feeder].outputs) {
            if (Heard(feeder, output)) inputs_[output].push_back(feeder);
        }
    }
    rowOf_.assign(song.machines.size(), nullptr);
    const size_t blockSize = static_cast<size_t>(song.blockSize);
    left_.assign(song.machines.size(), std::vector<float>(blockSize, 0.0f));
    right_.assign(song.machines.size(), std::vector<float>(blockSize, 0.0f));
    songEnd_ = song.LengthSamples();
    if (options.tailSamples < 0 || (options.totalSamples && *options.totalSamples < 0)) {
        throw std::invalid_argument("a tail or a total length below 0 samples");
    }
    // A given total replaces song length plus tail, while songEnd_ keeps the full length. With a
    // total no longer than the song, RenderNext is done before it would stop the machines.
    if (options.totalSamples) {
        totalSamples_ = *options.totalSamples;
    } else if (__builtin_add_overflow(songEnd_, options.tailSamples, &totalSamples_)) {
        throw std::invalid_argument(
            fmt::format("the song's {} samples and a tail of {} are more samples than the host "
                        "counts",
                        songEnd_, options.tailSamples));
    }
}

void Sequencer::FindRows(int64_t row) {
    std::fill(rowOf_.begin(), rowOf_.end(), nullptr);
    // Locate divides by the rows of a pass, so an order list without rows must not reach it.
    if (order_.PassRows() == 0) return;
    const OrderPlace place = order_.Locate(row);
    const int64_t inStep = place.rowInStep;
    for (const size_t index : song_.order[place.step].patterns) {
        const Pattern& pattern = song_.patterns[index];
        // Past its written rows a pattern is empty, as where none plays.
        if (inStep < static_cast<int64_t>(pattern.rows.size())) {
            // If two patterns of this step belong to the same machine, the later one that has a
            // row here wins.
            rowOf_[pattern.machine] = &pattern.rows[static_cast<size_t>(inStep)];
        }
    }
}

void Sequencer::DeliverRow(int64_t row) {
    FindRows(row);
    for (size_t index = 0; index < song_.machines.size(); ++index) {
        const SongMachine& machine = song_.machines[index];
        machines::Machine& target = *machines_[index].get();
        const Row* pattern = rowOf_[index];
        if (pattern) {
            // Parameter changes go out before the row's cells, so the machine has them when the
            // notes arrive.
            for (const ParameterSetting& change : pattern->parameterChanges) {
                target.ParameterChanged(change.index, change.value);
            }
        }
        // Every track hears every row; where no pattern plays, the cell is empty.
        const size_t written = pattern ? pattern->cells.size() : 0;
        for (int32_t track = 0; track < machine.trackCount; ++track) {
            const size_t t = static_cast<size_t>(track);
            const Cell cell = t < written ? pattern->cells[t] : Cell{};
            target.PatternRow(track, cell.note, 0, cell.command, cell.value);
        }
    }
}

bool Sequencer::Heard(size_t from, size_t to) const {
    // With A feeding both B and C, B feeding C and B soloed, A is heard in B and B in C, but A's
    // direct path to C is silent: A is just upstream and C just downstream.
    return (upstream_[from] && upstream_[to]) || (downstream_[from] && downstream_[to]);
}

int64_t Sequencer::NextBoundary() const {
    int64_t boundary = totalSamples_;
    // A nextRow_ equal to lengthRows stands for the song's end, which is a boundary too until the
    // stop has been sent.
    if (nextRow_ <= song_.lengthRows) boundary = std::min(boundary, song_.RowStart(nextRow_));
    return boundary;
}

int32_t Sequencer::RenderNext(float* left, float* right) {
    if (position_ >= totalSamples_) return 0;
    // A loop, because several rows may start at the same sample; each is delivered before any
    // rendering.
    while (nextRow_ < song_.lengthRows && song_.RowStart(nextRow_) == position_) {
        DeliverRow(nextRow_++);
    }
    if (!stopped_ && position_ == songEnd_ && nextRow_ == song_.lengthRows) {
        // The song is over: the host's stop releases whatever still sounds.
        stopped_ = true;
        for (MachineInstance& machine : machines_) machine->StopAll();
        // Otherwise the boundary would stay at position_ and the call would return 0, which
        // callers take for the end, and the tail would be lost.
        ++nextRow_;  // no boundary at the song's end any more
    }
    // With blocks of 256, position 1000 and the next boundary at 1500, two calls return 256 and
    // 244 samples.
    const int64_t length = std::min<int64_t>(song_.blockSize, NextBoundary() - position_);
    const int32_t count = static_cast<int32_t>(length);
    const size_t size = static_cast<size_t>(count);

    for (const size_t index : song_.renderOrder) {
        // A machine off the solo path still receives its rows but is not rendered, so its buffers
        // keep their initial zeros.
        if (!upstream_[index] && !downstream_[index]) continue;
        const SongMachine& machine = song_.machines[index];
        float* machineLeft = left_[index].data();
        float* machineRight = right_[index].data();
        std::fill_n(machineLeft, size, 0.0f);
        std::fill_n(machineRight, size, 0.0f);
        if (!machine.IsGenerator()) {
            // An effect works in place on the sum of the machines that feed it, added
            // up in the order they are declared.
            for (const size_t feeder : inputs_[index]) {
                // The feeders' buffers already hold this stretch, since the render order puts them
                // before the machines they feed.
                for (size_t i = 0; i < size; ++i) {
                    machineLeft[i] += left_[feeder][i];
                    machineRight[i] += right_[feeder][i];
                }
            }
        }
        // An unset allTracks_ compares unequal to any index, so each machine then renders its own
        // track count.
        const int32_t tracks = allTracks_ == index ? kMaxTracks : machine.trackCount;
        machines_[index]->Render(machineLeft, machineRight, count, tracks);
    }

    std::fill_n(left, size, 0.0f);
    std::fill_n(right, size, 0.0f);
    for (size_t index = 0; index < song_.machines.size(); ++index) {
        if (!HeardAtMaster(index)) continue;
        for (size_t i = 0; i < size; ++i) {
            left[i] += left_[index][i];
            right[i] += right_[index][i];
        }
    }
    position_ += length;
    return count;
}

}  // namespace host
