// What the live-playback tests share: the test songs, the plug-ins, and render's
// samples of a song to compare playback with.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/loader/plugin_catalog.h"
#include "host/song/sequencer.h"
#include "host/song/song_parser.h"
#include "host/song/value_names.h"

namespace host::play::testing {

inline std::filesystem::path SongPath(const std::string& name) {
    return std::filesystem::path(PLAY_TEST_SONG_DIR) / name;
}

// What render writes for song, left and right interleaved at full scale 1.0.
inline std::vector<float> RenderedSamples(const Song& song, const PlaybackOptions& options) {
    Sequencer sequencer(song, options);
    std::vector<float> left(static_cast<size_t>(song.blockSize)), right(left.size());
    std::vector<float> samples;
    while (const int32_t count = sequencer.RenderNext(left.data(), right.data())) {
        for (int32_t i = 0; i < count; ++i) {
            samples.push_back(left[static_cast<size_t>(i)] * (1.0f / machines::kFullScale));
            samples.push_back(right[static_cast<size_t>(i)] * (1.0f / machines::kFullScale));
        }
    }
    return samples;
}

// The test song called name, read with catalog, as machine-host reads it.
inline Song LoadTestSong(const std::string& name, PluginCatalog& catalog) {
    return LoadSong(SongPath(name), catalog, ReadNamedValues);
}

inline PluginCatalog PluginsCatalog() {
    return PluginCatalog(PluginFolders({MACHINES_PLUGIN_DIR}));
}

// The song of two short steps with a tail of one row (4410 samples), and render's samples
// of it to compare with.
class TwoStepsTest : public ::testing::Test {
protected:
    TwoStepsTest() : song_(LoadTestSong("two_steps.song", catalog_)) {
        options_.tailSamples = 4410;
    }

    // render's samples from frame on.
    std::vector<float> RenderedFrom(int64_t frame) const {
        const std::vector<float> all = RenderedSamples(song_, options_);
        return std::vector<float>(all.begin() + 2 * frame, all.end());
    }

    PluginCatalog catalog_ = PluginsCatalog();
    Song song_;
    PlaybackOptions options_;
};

}  // namespace host::play::testing
