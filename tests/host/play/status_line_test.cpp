// The status line: steps and rows from 1, times to the nearest tenth, and at any width a
// line that leaves the last column free, dropping the fields that matter least first.
#include "host/play/status_line.h"

#include <gtest/gtest.h>

namespace host::play {
namespace {

PlayerStatus LastRowOfThirteen() {
    PlayerStatus status;
    status.place = SongPlace{12, 8, 9, {"pad-end", "arp-end", "bass-end", "lead-end"}};
    status.stepCount = 13;
    status.elapsedSeconds = 24.96;
    status.totalSeconds = 26.96;
    status.peak = 0.5f;
    return status;
}

TEST(StatusLine, CountsStepsAndRowsFromOneAndRoundsTimes) {
    EXPECT_EQ(StatusLine(LastRowOfThirteen(), 200),
              "step 13/13  row 09/09  pad-end arp-end bass-end lead-end  0:25.0 / 0:27.0  "
              "[##############--]   -6.0 dB");
    EXPECT_EQ(Clock(59.96), "1:00.0");
    EXPECT_EQ(Clock(0.04), "0:00.0");
    EXPECT_EQ(Clock(-1.0), "0:00.0");
}

// Narrower, the patterns go first, then the meter's bar, the volume, the total, the
// level and the row; the step, the time and what the keys asked for stay longest.
TEST(StatusLine, FitsEveryWidthDroppingWhatMattersLeast) {
    PlayerStatus status = LastRowOfThirteen();
    status.paused = true;
    status.volumeDecibels = -3.0;
    const std::pair<int, const char*> widths[] = {
        {140,
         "paused  step 13/13  row 09/09  pad-end arp-end bass-end lead-end  0:25.0 / 0:27.0  "
         "[##############--]   -6.0 dB  vol -3 dB"},
        {80, "paused  step 13/13  row 09/09  0:25.0 / 0:27.0   -6.0 dB  vol -3 dB"},
        {40, "paused  step 13/13  row 09/09  0:25.0"},
        {30, "paused  step 13/13  0:25.0"},
        {16, "paused"},
        {4, "pau"},
    };
    for (const auto& [width, expected] : widths) {
        EXPECT_EQ(StatusLine(status, width), expected) << width;
    }
    for (int width = 1; width <= 200; ++width) {
        EXPECT_LE(StatusLine(status, width).size(), static_cast<size_t>(std::max(width - 1, 1)));
    }
}

TEST(StatusLine, ShowsAStepBeingTypedAndMidiAfterTheSongsEnd) {
    PlayerStatus status = LastRowOfThirteen();
    status.stepEntry.emplace(1, '4');
    EXPECT_EQ(StatusLine(status, 40), "go to step 4_  step 13/13  0:25.0");
    status.stepEntry.reset();
    status.songOver = true;
    status.totalSeconds = -1.0;
    status.live = LiveStatus{12, 3};
    EXPECT_EQ(StatusLine(status, 80),
              "song over  MIDI 12 notes, 3 held  0:25.0  [##############--]   -6.0 dB");
}

TEST(StatusLine, TheKeyHelpFitsTheWidth) {
    for (const int width : {80, 40}) {
        const std::string help = KeyHelp(width);
        size_t start = 0;
        while (start < help.size()) {
            const size_t end = std::min(help.find('\n', start), help.size());
            EXPECT_LT(end - start, static_cast<size_t>(width)) << help;
            start = end + 1;
        }
        for (const char* key : {"space", "left/right", "Enter", "+/-", "q quit"}) {
            EXPECT_NE(help.find(key), std::string::npos) << key;
        }
    }
}

}  // namespace
}  // namespace host::play
