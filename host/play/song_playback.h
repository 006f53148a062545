// The song as the player renders it: a sequencer that makes exactly the Render calls
// that rendering to a file makes, started at any row, and started afresh when the
// song (or a range of its rows) loops or the user seeks.
//
// A machine's state cannot be copied through its operation table, so there are no
// snapshots: reaching a row means rendering the song from its start up to that row,
// unheard. What plays after a seek is therefore what a render from the start writes
// at that point, to the bit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/song/sequencer.h"
#include "host/song/song.h"
#include "interface/host_services.h"

namespace host::play {

// Where a sample of the song lies in the order list, for the display.
struct SongPlace {
    int64_t step = 0;                   // order step, from 0
    int64_t rowInStep = 0;              // row within the step, from 0
    int64_t stepRows = 0;               // rows of the step
    std::vector<std::string> patterns;  // the patterns the step plays
};

class SongPlayback {
public:
    struct Options {
        PlaybackOptions playback;
        // Starts again from startRow at the song's end (or at endRow), skipping the tail.
        bool loop = false;
        // Row the playback starts at.
        int64_t startRow = 0;
        // A machine rendered on all tracks, for live notes (Sequencer::RenderAllTracks).
        std::optional<size_t> allTracks;
        // When set, the row the playback ends before, without a tail: where it loops, or
        // stops.
        std::optional<int64_t> endRow;
        // When set, the samples played in all, across loops and seeks; then it stops.
        // Without a loop or an end row the song plays on in silence after its tail to
        // last that long.
        std::optional<int64_t> playSamples;
    };

    // song and the libraries it refers to must outlive the playback. Throws what the
    // Sequencer throws.
    SongPlayback(const Song& song, Options options, machines::HostServices* services);

    // The next Render call's worth of the master mix, as Sequencer::RenderNext; 0 once
    // the song and its tail are over (never when looping).
    int32_t RenderNext(float* left, float* right);

    // Plays on from row (clamped to the song), rendering the song up to it unheard.
    void SeekToRow(int64_t row);
    // The song sample a loop starts again from.
    int64_t LoopStartSample() const;

    const Song& GetSong() const { return song_; }
    // The sequencer now playing; replaced by every seek and every loop.
    Sequencer& Current() { return *sequencer_; }
    // Counts the sequencers made so far, so that a user of Current() sees a new one.
    uint64_t Generation() const { return generation_; }

    // Song sample the next RenderNext starts at, and samples in all (song and tail).
    int64_t Position() const { return sequencer_->Position(); }
    int64_t TotalSamples() const { return sequencer_->TotalSamples(); }
    // Row playing at Position(), and the first row of the order step that sample lies in.
    int64_t RowAt(int64_t sample) const;
    int64_t StepStartRow(int64_t step) const;
    int64_t StepCount() const { return sequencer_->Order().StepCount(); }
    SongPlace PlaceAt(int64_t sample) const;

private:
    void Restart(int64_t row);

    const Song& song_;
    Options options_;
    machines::HostServices* services_;
    std::unique_ptr<Sequencer> sequencer_;
    uint64_t generation_ = 0;
    int64_t played_ = 0;  // samples RenderNext has given out
    std::vector<float> scratchLeft_, scratchRight_;
};

}  // namespace host::play
