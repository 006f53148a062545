// Readying a song for live notes: the live tracks are those no pattern of the machine
// uses, a machine without patterns is entirely live and tuned to concert pitch unless
// the song tunes it, and rendering the machine on all 32 tracks leaves the song's sound
// exactly as it was.
#include "host/play/live_notes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/play/song_playback.h"
#include "live/live_profile.h"
#include "play_test_support.h"

namespace host::play {
namespace {

class LiveNotesTest : public ::testing::Test {
protected:
    Song Load(const std::string& name) { return testing::LoadTestSong(name, catalog_); }

    PluginCatalog catalog_ = testing::PluginsCatalog();
};

TEST_F(LiveNotesTest, TheLiveTracksAreThoseNoPatternUses) {
    struct Case {
        const char* machine;
        uint32_t mask;
    };
    // bass plays on its track 0, keys on its tracks 0 to 2, arp (one track) on track 0.
    for (const Case& c : {Case{"bass", ~0x1u}, Case{"keys", ~0x7u}, Case{"arp", ~0x1u}}) {
        Song song = Load("two_steps.song");
        const Song before = song;
        const LiveTarget target = PrepareLiveTarget(song, c.machine);
        EXPECT_EQ(song.machines[target.machine].name, c.machine);
        EXPECT_EQ(target.trackMask, c.mask) << c.machine;
        // The song's own tuning stays: a patterned machine keeps its settings.
        EXPECT_EQ(song.machines[target.machine].parameters.size(),
                  before.machines[target.machine].parameters.size())
            << c.machine;
    }
    Song song = Load("two_steps.song");
    EXPECT_THROW(PrepareLiveTarget(song, "flip"), std::invalid_argument);  // an effect
    EXPECT_THROW(PrepareLiveTarget(song, "nobody"), std::invalid_argument);
}

TEST_F(LiveNotesTest, AMachineWithoutPatternsIsLiveOnEveryTrackAtConcertPitch) {
    Song song = Load("live_lead.song");
    const LiveTarget target = PrepareLiveTarget(song, "lead");
    EXPECT_EQ(target.trackMask, 0xFFFFFFFFu);
    const SongMachine& lead = song.machines[target.machine];
    ASSERT_FALSE(lead.parameters.empty());
    EXPECT_EQ(lead.parameters.back().index,
              live::FindParameter(lead.library->Descriptor(), "Finetune"));
    EXPECT_EQ(lead.parameters.back().value, 47);
}

TEST_F(LiveNotesTest, AllTracksWithoutLiveNotesSoundLikeTheSong) {
    const Song song = Load("two_steps.song");
    PlaybackOptions options;
    options.tailSamples = 2000;
    const std::vector<float> rendered = testing::RenderedSamples(song, options);
    for (const char* machine : {"bass", "keys"}) {
        Song live = song;
        const LiveTarget target = PrepareLiveTarget(live, machine);
        SongPlayback playback(live, {options, false, 0, target.machine, std::nullopt, std::nullopt},
                              nullptr);
        std::vector<float> left(200), right(200), played;
        while (const int32_t count = playback.RenderNext(left.data(), right.data())) {
            for (int32_t i = 0; i < count; ++i) {
                played.push_back(left[static_cast<size_t>(i)] * (1.0f / machines::kFullScale));
                played.push_back(right[static_cast<size_t>(i)] * (1.0f / machines::kFullScale));
            }
        }
        EXPECT_EQ(played, rendered) << machine;
    }
}

}  // namespace
}  // namespace host::play
