#include "song_playback.h"

#include <algorithm>

namespace host::play {

SongPlayback::SongPlayback(const Song& song, Options options, machines::HostServices* services)
    : song_(song),
      options_(std::move(options)),
      services_(services),
      scratchLeft_(static_cast<size_t>(song.blockSize)),
      scratchRight_(static_cast<size_t>(song.blockSize)) {
    if (options_.endRow) {
        // The range ends at its last row: a tail would play the rows after it.
        options_.playback.tailSamples = 0;
        options_.playback.totalSamples =
            song.RowStart(std::clamp<int64_t>(*options_.endRow, 0, song.lengthRows));
    } else if (options_.loop) {
        // Each pass is the song alone; the tail would only delay the next pass.
        options_.playback.tailSamples = 0;
        options_.playback.totalSamples = song.LengthSamples();
    } else if (options_.playSamples) {
        // Exactly that long from the start, as render's --seconds: song and tail cut to
        // fit, or silence after them.
        options_.playback.totalSamples = LoopStartSample() + *options_.playSamples;
    }
    Restart(options_.startRow);
}

void SongPlayback::Restart(int64_t row) {
    sequencer_ = std::make_unique<Sequencer>(song_, options_.playback, services_);
    if (options_.allTracks) sequencer_->RenderAllTracks(*options_.allTracks);
    ++generation_;
    const int64_t target = song_.RowStart(std::clamp<int64_t>(row, 0, song_.lengthRows));
    // Render calls never cross a row, so this stops exactly at the row's first sample.
    while (sequencer_->Position() < target &&
           sequencer_->RenderNext(scratchLeft_.data(), scratchRight_.data()) > 0) {
    }
}

int32_t SongPlayback::RenderNext(float* left, float* right) {
    if (options_.playSamples && played_ >= *options_.playSamples) return 0;
    int32_t count = sequencer_->RenderNext(left, right);
    if (count == 0 && options_.loop && song_.lengthRows > 0) {
        Restart(options_.startRow);
        count = sequencer_->RenderNext(left, right);
    }
    if (options_.playSamples) {
        count = static_cast<int32_t>(std::min<int64_t>(count, *options_.playSamples - played_));
    }
    played_ += count;
    return count;
}

int64_t SongPlayback::LoopStartSample() const {
    return song_.RowStart(std::clamp<int64_t>(options_.startRow, 0, song_.lengthRows));
}

void SongPlayback::SeekToRow(int64_t row) { Restart(row); }

int64_t SongPlayback::RowAt(int64_t sample) const {
    if (sample <= 0) return 0;
    const int64_t rowsPerMinute = int64_t{song_.beatsPerMinute} * song_.rowsPerBeat;
    // RowStart rounds down, so the estimate is the row or the one after it.
    int64_t row = sample * rowsPerMinute / kSamplesPerMinute;
    while (row > 0 && song_.RowStart(row) > sample) --row;
    while (song_.RowStart(row + 1) <= sample) ++row;
    return row;
}

int64_t SongPlayback::StepStartRow(int64_t step) const {
    return sequencer_->Order().StepStartRow(step);
}

SongPlace SongPlayback::PlaceAt(int64_t sample) const {
    SongPlace place;
    const OrderList& order = sequencer_->Order();
    if (order.PassRows() == 0) return place;
    const int64_t row = std::min(RowAt(sample), std::max<int64_t>(song_.lengthRows - 1, 0));
    const OrderPlace at = order.Locate(row);
    place.step = at.pass * order.StepCount() + static_cast<int64_t>(at.step);
    place.rowInStep = at.rowInStep;
    place.stepRows = song_.order[at.step].rowCount;
    for (const size_t pattern : song_.order[at.step].patterns) {
        place.patterns.push_back(song_.patterns[pattern].name);
    }
    return place;
}

}  // namespace host::play
