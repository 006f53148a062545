// The player's one line of status: where the song is, how long it has played and
// lasts, and a peak meter.
#pragma once

#include <cstdint>
#include <string>

#include "song_playback.h"

namespace host::play {

struct PlayerStatus {
    SongPlace place;
    int64_t stepCount = 0;  // steps of the order list; 0 for a song without one
    double elapsedSeconds = 0.0;
    double totalSeconds = 0.0;  // negative: no end (live input)
    float peak = 0.0f;          // largest magnitude lately, full scale 1.0
    bool paused = false;
};

// For example
//   step 03/12  row 05/16  bass-1 arp-2  0:12.3 / 1:02.0  [########--------] -6.0 dB
std::string StatusLine(const PlayerStatus& status);

// "m:ss.s".
std::string Clock(double seconds);

}  // namespace host::play
