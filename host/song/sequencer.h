// Plays a song through its machines: delivers parameter changes and rows at their
// sample positions, splits rendering into Render calls that never cross a row and
// never exceed the song's block size, and mixes the machines along the routing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/loader/machine_instance.h"
#include "host/song/order_list.h"
#include "host/song/song.h"
#include "interface/host_services.h"

namespace host {

struct PlaybackOptions {
    // Samples rendered after the song's last row, so that releases ring out.
    int64_t tailSamples = 0;
    // When set, exactly this many samples are rendered, song and tail cut to fit.
    std::optional<int64_t> totalSamples;
    // When set, only what passes through this machine reaches the master: the
    // signal of the machines that feed it, into it and on along its way to the
    // master; other paths, even of the same machines, stay silent.
    std::optional<std::string> solo;
};

class Sequencer {
public:
    // Creates every machine of song (in declaration order, with services stored into
    // each) and delivers the machine's parameter settings. song must outlive the
    // sequencer, and so must the libraries it refers to. Throws LoadError when a
    // library makes no machine, std::invalid_argument for an unknown solo machine and
    // for lengths below 0 or beyond what 64 bits of samples count.
    Sequencer(const Song& song, const PlaybackOptions& options,
              machines::HostServices* services = nullptr);

    // Renders the next stretch of the master mix into left and right, each with room
    // for the song's block size, in the host's scale (full scale ±32768). Returns the
    // number of samples written: one Render call's worth, 0 once all are done.
    int32_t RenderNext(float* left, float* right);

    // From now on the machine at index renders all kMaxTracks tracks, while its rows
    // still reach only its own. The tracks beyond are left to a live player; as long
    // as they hold no note they are silent and the song sounds the same.
    void RenderAllTracks(size_t index) { allTracks_ = index; }

    int64_t TotalSamples() const { return totalSamples_; }
    int64_t Position() const { return position_; }
    const Song& GetSong() const { return song_; }
    // Where the song's rows lie in its order list.
    const OrderList& Order() const { return order_; }
    machines::Machine& MachineAt(size_t index) const { return *machines_[index].get(); }
    // What the machine at index gave out in the last RenderNext call, for as many samples
    // as that call returned: for a machine heard at the master, exactly what the mix added.
    const float* OutputLeft(size_t index) const { return left_[index].data(); }
    const float* OutputRight(size_t index) const { return right_[index].data(); }
    // Whether the machine's output is added into the master mix.
    bool HeardAtMaster(size_t index) const {
        return downstream_[index] && song_.machines[index].feedsMaster;
    }

private:
    void DeliverRow(int64_t row);
    // Sets rowOf_ to the row each machine's pattern plays at song row, or null.
    void FindRows(int64_t row);
    int64_t NextBoundary() const;
    bool Heard(size_t from, size_t to) const;

    const Song& song_;
    std::vector<MachineInstance> machines_;
    // Without solo every machine is in both. With solo, a machine's output reaches an
    // effect only when both lie before the soloed machine or both after it (the
    // soloed machine is in both), and reaches the master only from after it.
    std::vector<bool> upstream_;
    std::vector<bool> downstream_;
    OrderList order_;
    // Each machine's inputs (for an effect: the machines it hears, in declared order)
    // and the pattern row it plays at the row being delivered.
    std::vector<std::vector<size_t>> inputs_;
    std::vector<const Row*> rowOf_;
    // Each machine's output of the current block, left then right.
    std::vector<std::vector<float>> left_;
    std::vector<std::vector<float>> right_;
    int64_t totalSamples_ = 0;
    int64_t songEnd_ = 0;
    int64_t position_ = 0;
    int64_t nextRow_ = 0;
    bool stopped_ = false;
    std::optional<size_t> allTracks_;
};

}  // namespace host
