// machine-host play: a song through the sound card, with the render thread ahead of
// the callback, the status line and keys on a terminal, MIDI notes on one machine and
// a recording of what was heard.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "host/output/audio_file.h"
#include "host/song/song.h"
#include "song_playback.h"

namespace host::play {

struct PlayerOptions {
    // Output device (see ChooseOutputDevice); the default output without it.
    std::optional<std::string> device;
    SongPlayback::Options song;
    // The generator that MIDI plays, the MIDI system ("alsa", "jack" or empty for
    // either) and the source to listen to.
    std::optional<std::string> midiTo;
    std::string midiApi;
    std::optional<std::string> midiIn;
    // Where to record what is heard, at the songs' own rate.
    std::optional<std::filesystem::path> record;
    AudioFormat recordFormat;
    // How far the render thread runs ahead of the sound card; by default 100 ms for a
    // song and 20 ms when MIDI plays, so that notes answer quickly.
    std::optional<double> aheadSeconds;
    // Multiplies what is heard and recorded.
    double gain = 1.0;
    // Asked between redraws whether to stop now, as q does (e.g. after Ctrl-C).
    std::function<bool()> stopRequested;
    // Added after every Render call, to show what a renderer too slow for real time
    // does (underruns, not a hang).
    std::chrono::microseconds renderDelay{0};
};

struct PlayerSummary {
    std::string device;
    double rate = 0.0;  // the device's frames per second
    bool resampled = false;
    double playedSeconds = 0.0;  // of sound sent to the device
    double aheadSeconds = 0.0;
    double deviceLatencySeconds = 0.0;
    uint64_t underruns = 0;      // callbacks that found the ring short
    uint64_t missingFrames = 0;  // frames of silence they played instead
    uint64_t midiMessages = 0;
    std::optional<AudioStatistics> recorded;
    // Why the recording failed while playback went on (its file written too slowly, a
    // write error); an existing recording target is left untouched then.
    std::optional<std::string> recordingFailure;
};

// Plays song until its end, q, or options.stopRequested. Talks to the user on a
// terminal, reports where MIDI comes from on messages. Throws on a device, MIDI or
// render failure, an existing recording target left untouched; and when the device
// stops asking for sound (its JACK server gone), then with what was heard recorded.
PlayerSummary Play(Song song, const PlayerOptions& options, std::ostream& messages);

}  // namespace host::play
