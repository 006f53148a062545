// The player's one line of status: where the song is, how long it has played and
// lasts, a peak meter, and what the keys changed. It fits the terminal's width: the
// fields that matter least are dropped first, so that the line never wraps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "song_playback.h"

namespace host::play {

// What MIDI has played so far.
struct LiveStatus {
    uint64_t notes = 0;  // keys struck
    int held = 0;        // tracks that hold a note now, by key or pedal
};

struct PlayerStatus {
    SongPlace place;
    int64_t stepCount = 0;  // steps of the order list; 0 for a song without one
    bool songOver = false;  // past the song's last row, still playing (tail, live input)
    double elapsedSeconds = 0.0;
    double totalSeconds = 0.0;  // negative: no end (live input)
    float peak = 0.0f;          // largest magnitude lately, full scale 1.0
    bool paused = false;
    double volumeDecibels = 0.0;           // the volume keys' change to what is heard
    std::optional<std::string> stepEntry;  // the digits of a step to go to, being typed
    std::optional<LiveStatus> live;
};

// At most width - 1 characters (the last column stays free, so that no terminal wraps),
// for example at 80 columns
//   step 03/12  row 05/16  bass-1 arp-2  0:12.3 / 1:02.0  [########--------]  -6.0 dB
// Steps and rows count from 1, as --from takes them.
std::string StatusLine(const PlayerStatus& status, int width);

// The keys, as lines of at most width - 1 characters.
std::string KeyHelp(int width);

// "m:ss.s", to the nearest tenth.
std::string Clock(double seconds);

}  // namespace host::play
