// The sequencer, watched through the probe: rows arrive at their exact sample before
// the block that starts there, Render calls never cross a row or exceed the block
// size, effects run after what feeds them, and the master sums the routing. The demo
// song plays through it as well.
#include "host/song/sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "host/song/song_parser.h"
#include "tests/host/host_test_support.h"

namespace host {
namespace {

using testing::CallsStartingWith;
using testing::ProbeCalls;

std::vector<int64_t> Numbers(const std::string& call) {
    std::istringstream words(call);
    std::string name;
    words >> name;
    std::vector<int64_t> numbers;
    for (int64_t n; words >> n;) numbers.push_back(n);
    return numbers;
}

class SequencerTest : public ::testing::Test {
protected:
    const Song& Parse(const std::string& text) {
        song_ = ParseSong(text, "test.song", catalog_, ReadNamedValues);
        return song_;
    }
    // Renders to the end; returns the lengths RenderNext reported.
    static std::vector<int32_t> RenderAll(Sequencer& sequencer, std::vector<float>* left = nullptr,
                                          std::vector<float>* right = nullptr) {
        const size_t blockSize = static_cast<size_t>(sequencer.GetSong().blockSize);
        std::vector<float> l(blockSize), r(blockSize);
        std::vector<int32_t> lengths;
        while (const int32_t count = sequencer.RenderNext(l.data(), r.data())) {
            lengths.push_back(count);
            if (left) left->insert(left->end(), l.begin(), l.begin() + count);
            if (right) right->insert(right->end(), r.begin(), r.begin() + count);
        }
        return lengths;
    }

    PluginCatalog catalog_ = testing::FixtureCatalog();
    Song song_;
};

// 123 beats of 5 rows a minute: 4302.44 samples a row, so row starts fall on every
// possible fraction; 300-sample blocks do not divide them.
constexpr const char* kTimingSong = R"(
tempo 123
rows-per-beat 5
block-size 300
length 21
machine gen ProbeGenerator
  tracks 2
  Level = 40
end
machine other ProbeGenerator
end
pattern p gen 4
C-4 0104 | D-4
...      | off 0E08     {Level = 7}
E-4
end
pattern short other
G-4
F-4
end
order
  p short
end
)";

TEST_F(SequencerTest, RowsArriveAtTheirExactSampleAndRenderCallsNeverCrossARow) {
    const Song& song = Parse(kTimingSong);
    Sequencer sequencer(song, PlaybackOptions{1000, std::nullopt, std::nullopt});
    const std::vector<int32_t> lengths = RenderAll(sequencer);
    EXPECT_EQ(sequencer.Position(), song.LengthSamples() + 1000);
    EXPECT_EQ(sequencer.TotalSamples(), song.LengthSamples() + 1000);

    const std::vector<std::string> calls = ProbeCalls(sequencer.MachineAt(0));
    ASSERT_EQ(calls.front(), "ParameterChanged 0 40");  // the song's setting, before any row
    int64_t position = 0;
    int64_t rows = 0;  // rows seen so far; each brings one call per track
    int trackCalls = 0;
    int stops = 0;
    size_t renders = 0;
    for (const std::string& call : calls) {
        const std::vector<int64_t> n = Numbers(call);
        if (call.rfind("PatternRow", 0) == 0) {
            const int64_t track = n[0];
            EXPECT_EQ(track, trackCalls % 2) << call;
            if (track == 0) ++rows;
            ++trackCalls;
            EXPECT_EQ(position, song.RowStart(rows - 1)) << call << " of row " << rows - 1;
            EXPECT_EQ(n[2], 0) << "the unused argument";
        } else if (call.rfind("Render", 0) == 0) {
            ASSERT_LT(renders, lengths.size());
            EXPECT_EQ(n[0], lengths[renders++]);
            EXPECT_GT(n[0], 0);
            EXPECT_LE(n[0], 300);
            EXPECT_EQ(n[1], 2) << "the machine's track count";
            const int64_t end = position + n[0];
            for (int64_t row = 0; row <= song.lengthRows; ++row) {
                const int64_t start = song.RowStart(row);
                EXPECT_FALSE(start > position && start < end)
                    << "Render from " << position << " to " << end << " crosses row " << row;
            }
            position = end;
        } else if (call == "StopAll") {
            ++stops;
            EXPECT_EQ(position, song.LengthSamples()) << "the host stops when the song ends";
        }
    }
    EXPECT_EQ(rows, 21);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(renders, lengths.size());
    EXPECT_EQ(position, song.LengthSamples() + 1000);
}

TEST_F(SequencerTest, RowsCarryTheirCellsParameterChangesComeFirstAndSilenceIsEmptyCells) {
    const Song& song = Parse(kTimingSong);
    Sequencer sequencer(song, PlaybackOptions{});
    RenderAll(sequencer);
    std::vector<std::string> calls;
    for (const std::string& call : ProbeCalls(sequencer.MachineAt(0))) {
        if (call.rfind("Render", 0) != 0) calls.push_back(call);
    }
    // The first pass through the four rows of p: a row's parameter change comes
    // before its cells; the fourth row, padded, is empty.
    ASSERT_GE(calls.size(), 10u);
    EXPECT_EQ(calls[0], "ParameterChanged 0 40");
    EXPECT_EQ(calls[1], "PatternRow 0 48 0 1 4");
    EXPECT_EQ(calls[2], "PatternRow 1 50 0 0 0");
    EXPECT_EQ(calls[3], "ParameterChanged 0 7");
    EXPECT_EQ(calls[4], "PatternRow 0 255 0 0 0");
    EXPECT_EQ(calls[5], "PatternRow 1 120 0 14 8");
    EXPECT_EQ(calls[6], "PatternRow 0 52 0 0 0");
    EXPECT_EQ(calls[7], "PatternRow 1 255 0 0 0");
    EXPECT_EQ(calls[8], "PatternRow 0 255 0 0 0");
    EXPECT_EQ(calls[9], "PatternRow 1 255 0 0 0");
    // The order list repeats to fill the song's length: row 4 is row 0 of p again.
    EXPECT_EQ(calls[10], "PatternRow 0 48 0 1 4");

    // 'short' plays two of the step's four rows; then its track hears empty cells.
    const std::vector<std::string> other =
        CallsStartingWith(ProbeCalls(sequencer.MachineAt(1)), "PatternRow");
    ASSERT_EQ(other.size(), 21u);
    EXPECT_EQ(other[0], "PatternRow 0 55 0 0 0");
    EXPECT_EQ(other[1], "PatternRow 0 53 0 0 0");
    EXPECT_EQ(other[2], "PatternRow 0 255 0 0 0");
    EXPECT_EQ(other[3], "PatternRow 0 255 0 0 0");
    EXPECT_EQ(other[4], "PatternRow 0 55 0 0 0");
}

TEST_F(SequencerTest, ATotalLengthCutsTheSongAndNoStopIsSent) {
    const Song& song = Parse(kTimingSong);
    Sequencer sequencer(song, PlaybackOptions{1000, 5000, std::nullopt});
    const std::vector<int32_t> lengths = RenderAll(sequencer);
    int64_t total = 0;
    for (const int32_t length : lengths) total += length;
    EXPECT_EQ(total, 5000);
    const std::vector<std::string> calls = ProbeCalls(sequencer.MachineAt(0));
    EXPECT_TRUE(CallsStartingWith(calls, "StopAll").empty());
    EXPECT_EQ(CallsStartingWith(calls, "PatternRow").size(), 4u);  // rows 0 and 1, two tracks
}

// Effects declared before the machines that feed them, so the render order has to
// follow the routing and not the file: a and b feed fx, fx feeds last, last and b
// reach the master.
constexpr const char* kRoutingSong = R"(
block-size 64
machine last ProbeEffect
  Gain = 2
end
machine a ProbeGenerator
  Level = 100
  to fx
end
machine b ProbeGenerator
  Level = 10
  to fx master
end
machine fx ProbeEffect
  Gain = 3
  Offset = 1
  to last
end
pattern p a 3
C-4
end
order
  p
end
)";

TEST_F(SequencerTest, EffectsProcessTheSumOfTheirInputsAndTheMasterSumsItsOwn) {
    struct Case {
        std::optional<std::string> solo;
        float left;  // generators give Level on the left, twice Level on the right
        float right;
    };
    const Case cases[] = {
        {std::nullopt, (110 * 3 + 1) * 2 + 10, (220 * 3 + 1) * 2 + 20},
        {"a", (100 * 3 + 1) * 2, (200 * 3 + 1) * 2},  // b neither into fx nor the master
        {"b", (10 * 3 + 1) * 2 + 10, (20 * 3 + 1) * 2 + 20},
        {"fx", (110 * 3 + 1) * 2, (220 * 3 + 1) * 2},  // all of fx's input, not b's own path
        {"last", (110 * 3 + 1) * 2, (220 * 3 + 1) * 2},
    };
    const Song& song = Parse(kRoutingSong);
    EXPECT_EQ(song.renderOrder, (std::vector<size_t>{1, 2, 3, 0}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.solo.value_or("no solo"));
        Sequencer sequencer(song, PlaybackOptions{100, std::nullopt, c.solo});
        std::vector<float> left, right;
        RenderAll(sequencer, &left, &right);
        ASSERT_EQ(left.size(), static_cast<size_t>(song.LengthSamples() + 100));
        // Every block alike: each generator starts from zeroed buffers every time.
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(left[i], c.left) << "sample " << i;
            ASSERT_EQ(right[i], c.right) << "sample " << i;
        }
    }
    EXPECT_THROW(Sequencer(song, PlaybackOptions{0, std::nullopt, "nobody"}),
                 std::invalid_argument);
}

TEST_F(SequencerTest, LengthsBeyondWhatSixtyFourBitsCountAreRefusedNotWrapped) {
    const Song& song = Parse(kTimingSong);
    PlaybackOptions options;
    options.tailSamples = std::numeric_limits<int64_t>::max() - 10;  // the song is longer
    EXPECT_THROW(Sequencer(song, options), std::invalid_argument);
    options.tailSamples = -1;
    EXPECT_THROW(Sequencer(song, options), std::invalid_argument);
    options.tailSamples = std::numeric_limits<int64_t>::max() - song.LengthSamples();
    EXPECT_EQ(Sequencer(song, options).TotalSamples(), std::numeric_limits<int64_t>::max());
}

// The demo song: it reads, it sounds, it stays within full scale, and two renders
// agree to the bit.
constexpr int64_t kDemoTail = 2 * kSampleRate;

std::vector<float> RenderDemo(const Song& song) {
    Sequencer sequencer(song, PlaybackOptions{kDemoTail, std::nullopt, std::nullopt});
    std::vector<float> left(static_cast<size_t>(song.blockSize)), right(left);
    std::vector<float> mix;
    mix.reserve(static_cast<size_t>(2 * sequencer.TotalSamples()));
    while (const int32_t count = sequencer.RenderNext(left.data(), right.data())) {
        for (int32_t i = 0; i < count; ++i) {
            mix.push_back(left[static_cast<size_t>(i)]);
            mix.push_back(right[static_cast<size_t>(i)]);
        }
    }
    return mix;
}

TEST(DemoSong, SoundsWithinFullScaleAndRendersTheSameEveryTime) {
    PluginCatalog catalog(PluginFolders({MACHINES_PLUGIN_DIR}));
    const Song song = LoadSong(MACHINES_SOURCE_DIR "/examples/demo.song", catalog, ReadNamedValues);
    const double seconds = static_cast<double>(song.LengthSamples()) / kSampleRate;
    EXPECT_GE(seconds, 20.0);
    EXPECT_LE(seconds, 40.0);
    EXPECT_TRUE(std::any_of(song.machines.begin(), song.machines.end(),
                            [](const SongMachine& m) { return m.libraryName == "Ostrel"; }));

    const std::vector<float> first = RenderDemo(song);
    ASSERT_EQ(first.size(), static_cast<size_t>(2 * (song.LengthSamples() + kDemoTail)));
    double peak = 0.0, energy = 0.0;
    for (const float sample : first) {
        ASSERT_TRUE(std::isfinite(sample));
        const double value = sample / machines::kFullScale;
        peak = std::max(peak, std::fabs(value));
        energy += value * value;
    }
    const double rms = std::sqrt(energy / static_cast<double>(first.size()));
    EXPECT_GT(rms, 0.02) << "the demo is heard";
    EXPECT_LT(peak, 1.0) << "the demo does not clip";

    // Every second of the song carries sound: no stretch of silence by mistake.
    const size_t second = 2 * static_cast<size_t>(kSampleRate);
    for (size_t start = 0; start + second <= 2 * static_cast<size_t>(song.LengthSamples());
         start += second) {
        const auto begin = first.begin() + static_cast<std::ptrdiff_t>(start);
        const float loudest = std::abs(
            *std::max_element(begin, begin + static_cast<std::ptrdiff_t>(second),
                              [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
        EXPECT_GT(loudest / machines::kFullScale, 0.01) << "second " << start / second;
    }

    const std::vector<float> secondRender = RenderDemo(song);
    ASSERT_EQ(secondRender.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), secondRender.begin(), [](float a, float b) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    })) << "two renders differ";
}

}  // namespace
}  // namespace host
