// The host's song player for the page's script: the song parser, the sequencer and its
// routing as machine-host has them, over the linked plug-ins. song_render hands out what
// render writes into a float file, block by block: the master mix brought to full scale.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "host/loader/console_host_services.h"
#include "host/loader/plugin_catalog.h"
#include "host/output/output_gain.h"
#include "host/song/order_list.h"
#include "host/song/sequencer.h"
#include "host/song/song_parser.h"
#include "web/engine/call_result.h"
#include "web/engine/linked_plugins.h"

namespace {

// The seconds machine-host render lets a song ring out after its last row by default.
constexpr double kDefaultTailSeconds = 2.0;

struct SongPlayer {
    SongPlayer(std::string_view text, const char* name, int64_t totalSamples)
        : catalog(host::PluginFolders({web::LinkedPluginFolder()})),
          song(host::ParseSong(text, name, catalog, host::ReadNamedValues)),
          sequencer(song, Options(totalSamples), &services) {}

    static host::PlaybackOptions Options(int64_t totalSamples) {
        host::PlaybackOptions options;
        options.tailSamples =
            static_cast<int64_t>(kDefaultTailSeconds * static_cast<double>(host::kSampleRate));
        if (totalSamples >= 0) options.totalSamples = totalSamples;
        return options;
    }

    // The row playing at sample position, or lengthRows in the tail.
    int64_t RowAt(int64_t position) const {
        int64_t row = position * song.beatsPerMinute * song.rowsPerBeat / host::kSamplesPerMinute;
        while (row > 0 && song.RowStart(row) > position) --row;
        while (row < song.lengthRows && song.RowStart(row + 1) <= position) ++row;
        return std::min(row, song.lengthRows);
    }

    host::PluginCatalog catalog;
    host::Song song;
    // A machine's message lands here rather than in the browser's console.
    std::ostringstream messages;
    host::ConsoleHostServices services{messages};
    host::Sequencer sequencer;
    host::OutputGain gain;
};

}  // namespace

extern "C" {

// The song in text, parsed and ready to play: totalSamples samples when it is 0 or
// more (render's --seconds), else the song and render's two seconds of tail. Null when
// the song is refused; page_last_error says why, as machine-host would of a file called
// name.
EMSCRIPTEN_KEEPALIVE SongPlayer* song_open(const char* text, const char* name,
                                           double totalSamples) {
    try {
        return new SongPlayer(text, name, static_cast<int64_t>(totalSamples));
    } catch (const std::exception& error) {
        web::Failed(error.what());
        return nullptr;
    }
}

EMSCRIPTEN_KEEPALIVE void song_close(SongPlayer* player) { delete player; }

// The largest count song_render writes: the song's block size.
EMSCRIPTEN_KEEPALIVE int32_t song_block_size(SongPlayer* player) { return player->song.blockSize; }

// The next stretch of the mix at full scale 1.0 into left and right (room for the block
// size each); returns how many samples, 0 at the end.
EMSCRIPTEN_KEEPALIVE int32_t song_render(SongPlayer* player, float* left, float* right) {
    const int32_t count = player->sequencer.RenderNext(left, right);
    player->gain.ToFullScale(left, static_cast<size_t>(count));
    player->gain.ToFullScale(right, static_cast<size_t>(count));
    return count;
}

EMSCRIPTEN_KEEPALIVE double song_total_samples(SongPlayer* player) {
    return static_cast<double>(player->sequencer.TotalSamples());
}

EMSCRIPTEN_KEEPALIVE double song_position(SongPlayer* player) {
    return static_cast<double>(player->sequencer.Position());
}

// The song's title, tempo and order list as JSON: {"title", "beatsPerMinute",
// "rowsPerBeat", "lengthRows", "steps": [[pattern names of each step]]}.
EMSCRIPTEN_KEEPALIVE const char* song_info(SongPlayer* player) {
    const host::Song& song = player->song;
    nlohmann::json steps = nlohmann::json::array();
    for (size_t step = 0; step < song.order.size(); ++step) {
        nlohmann::json names = nlohmann::json::array();
        for (const uint32_t pattern : song.order[step].patterns)
            names.push_back(song.patterns[pattern].name);
        steps.push_back(std::move(names));
    }
    return web::Returned(nlohmann::json{{"title", song.title},
                                        {"beatsPerMinute", song.beatsPerMinute},
                                        {"rowsPerBeat", song.rowsPerBeat},
                                        {"lengthRows", song.lengthRows},
                                        {"steps", steps}});
}

// Where the next sample plays in the order list, as JSON {"row", "pass", "step",
// "rowInStep"}; step -1 in the tail after the last row.
EMSCRIPTEN_KEEPALIVE const char* song_place(SongPlayer* player) {
    const int64_t row = player->RowAt(player->sequencer.Position());
    host::OrderPlace place{0, 0, 0};
    const bool inSong = row < player->song.lengthRows && player->sequencer.Order().PassRows() > 0;
    if (inSong) place = player->sequencer.Order().Locate(row);
    return web::Returned(nlohmann::json{{"row", row},
                                        {"pass", place.pass},
                                        {"step", inSong ? static_cast<int64_t>(place.step) : -1},
                                        {"rowInStep", place.rowInStep}});
}

// What the song's machines said through the host's message box, if anything.
EMSCRIPTEN_KEEPALIVE const char* song_messages(SongPlayer* player) {
    return web::Returned(player->messages.str());
}

}  // extern "C"
