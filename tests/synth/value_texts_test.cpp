// Every display text the Velvane library gives through FormatValue, and every pair of
// parameter and value for which it declines and leaves the host's buffer alone.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "library_helpers.h"

namespace {

using machines_test::PluginPath;

// The ValueTextsTest fixture loads the built library and creates one machine, and the tests ask
// for texts through Format, which wraps FormatValue and reports the returned flag, the text and
// the state of the rest of the buffer. Named values are compared with the kNames table and
// percentages with figures computed in the test. The refusal test derives its pairs from the same
// table and from the descriptor's ranges, so a change to kNames shifts the line between accepted
// and refused values in both tests.
constexpr int32_t kParameterCount = 27;

// The named values: parameter index -> texts of the values 0, 1, 2, ...
const std::map<int32_t, std::vector<std::string>> kNames = {
    {0, {"Sine", "Sawtooth", "Square", "Triangle", "Random"}},
    {1, {"Sine", "Sawtooth", "Square", "Triangle", "Random"}},
    {4, {"Off", "On"}},
    {17,
     {"Lowpass", "Hipass", "Bandpass", "Bandreject", "ParaEQ1", "InvParaEQ1", "ParaEQ2",
      "InvParaEQ2", "ParaEQ3", "InvParaEQ3"}},
    {21,
     {"Off", "Minor1", "Major1", "Minor2", "Major2", "Riffer1", "Riffer2", "Riffer3",
      "Minor Bounce", "Major Bounce"}},
};
// These two indices give computed percentages, so they are absent from kNames and the refusal test
// has to skip them separately.
constexpr int32_t kOscMix = 19;
constexpr int32_t kVolume = 20;

class ValueTextsTest : public testing::Test {
protected:
    // The buffer as the host hands it: filled with a marker, so that any byte written
    // beyond the text's terminator, or any text written on a refusal, shows.
    struct Answer {
        bool written;
        std::string text;
        bool bufferBeyondTextUntouched;
    };

    // On a refusal end stays 0 and all 64 bytes must still hold the marker. On success the check
    // starts just after the terminator: "On" ends at byte 2, so bytes 3 to 63 must be '#'.
    Answer Format(int32_t index, int32_t value) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        const bool written = machine->FormatValue(buffer, index, value);
        Answer answer{written, {}, true};
        size_t end = 0;
        if (written) {
            const void* terminator = std::memchr(buffer, '\0', sizeof buffer);
            // This must come before the text is copied, because building a string from an
            // unterminated buffer would read past its end.
            if (terminator == nullptr) return {written, "<no terminator>", false};
            end = static_cast<size_t>(static_cast<const char*>(terminator) - buffer) + 1;
            answer.text = buffer;
        }
        for (size_t i = end; i < sizeof buffer; ++i)
            if (buffer[i] != '#') answer.bufferBeyondTextUntouched = false;
        return answer;
    }

    // Members are destroyed in reverse order, so the machine goes before the library that created
    // it. Keep this order.
    host::PluginLibrary library = host::PluginLibrary::Load(PluginPath("Velvane.so"));
    host::MachineInstance machine = library.CreateMachine();
};

TEST_F(ValueTextsTest, NamedValues) {
    for (const auto& [index, names] : kNames) {
        for (size_t value = 0; value < names.size(); ++value) {
            const Answer answer = Format(index, static_cast<int32_t>(value));
            EXPECT_TRUE(answer.written) << index << " " << value;
            EXPECT_EQ(answer.text, names[value]) << index << " " << value;
            EXPECT_TRUE(answer.bufferBeyondTextUntouched) << index << " " << value;
        }
    }
}

TEST_F(ValueTextsTest, Percentages) {
    // The first figure is 100 - p and the second is p. Value 1 gives p = 0.390625, hence 99.6 and
    // 0.4.
    EXPECT_EQ(Format(kOscMix, 128).text, "50.0% : 50.0%");
    EXPECT_EQ(Format(kOscMix, 0).text, "100.0% : 0.0%");
    EXPECT_EQ(Format(kOscMix, 256).text, "0.0% : 100.0%");
    EXPECT_EQ(Format(kOscMix, 1).text, "99.6% : 0.4%");
    EXPECT_EQ(Format(kVolume, 256).text, "100.0%");
    EXPECT_EQ(Format(kVolume, 1).text, "0.4%");
    EXPECT_EQ(Format(kVolume, 0).text, "0.0%");

    // p = value * 0.390625 with one decimal. A p that lies exactly halfway between two
    // figures (6.25, 18.75, ...) may show as either neighbour.
    auto figure = [](double p, double nudge) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", p + nudge);
        return std::string(text);
    };
    for (int32_t value = 0; value <= 256; ++value) {
        const double p = value * 0.390625;
        // The exact comparison works because 0.390625 is 25/64, so these products carry no
        // rounding error in a double. Value 16 gives p = 6.25 and p * 10 = 62.5, a tie; value 1
        // gives 3.90625, which is none.
        const bool tie = std::fmod(p * 10.0, 1.0) == 0.5;
        const std::vector<double> nudges =
            tie ? std::vector<double>{-1e-9, 1e-9} : std::vector<double>{0.0};
        const Answer volume = Format(kVolume, value);
        const Answer mix = Format(kOscMix, value);
        ASSERT_TRUE(volume.written && mix.written) << value;
        bool volumeMatches = false;
        bool mixMatches = false;
        for (const double nudge : nudges) {
            volumeMatches = volumeMatches || volume.text == figure(p, nudge) + "%";
            // The two halves are nudged independently, so at value 16 either of 93.7 and 93.8 may
            // stand beside either of 6.2 and 6.3. The shown figures need not add up to 100.0.
            for (const double otherNudge : nudges)
                mixMatches = mixMatches || mix.text == figure(100.0 - p, otherNudge) +
                                                           "% : " + figure(p, nudge) + "%";
        }
        EXPECT_TRUE(volumeMatches) << value << ": " << volume.text;
        EXPECT_TRUE(mixMatches) << value << ": " << mix.text;
        // The longest form has 13 characters, as in "100.0% : 0.0%" or "50.0% : 50.0%".
        EXPECT_LE(mix.text.size(), 13u) << value;
        EXPECT_TRUE(volume.bufferBeyondTextUntouched && mix.bufferBeyondTextUntouched) << value;
    }
}

// Everything else declines: values beyond the names, percentages outside 0..256, and
// every value of the other parameters, in and around their ranges.
TEST_F(ValueTextsTest, EveryOtherPairDeclinesAndWritesNothing) {
    std::vector<std::pair<int32_t, int32_t>> refused;
    for (const auto& [index, names] : kNames) {
        const auto count = static_cast<int32_t>(names.size());
        // With the present lists, of at most ten names, the condition drops nothing. It keeps 16
        // from being expected as a refusal should a list grow beyond 16 names.
        for (const int32_t value : {-1, count, count + 1, 16, 255, INT_MIN, INT_MAX})
            if (value < 0 || value >= count) refused.emplace_back(index, value);
    }
    // The loop above reaches only 10, 11 and 16 for this index; this one fills the gap between
    // them.
    for (int32_t value = 10; value <= 16; ++value)
        refused.emplace_back(21, value);  // in range, unnamed
    for (const int32_t index : {kOscMix, kVolume})
        for (const int32_t value : {-1, 257, 1000, INT_MIN, INT_MAX})
            refused.emplace_back(index, value);

    const machines::PluginDescriptor& info = library.Descriptor();
    for (int32_t index = 0; index < kParameterCount; ++index) {
        if (kNames.count(index) != 0 || index == kOscMix || index == kVolume) continue;
        const machines::ParameterDescriptor& p = *info.parameters[index];
        // Wide ranges are sampled at roughly 300 points: 32 to 250000 gives a step of 833. A range
        // narrower than 600 gives step 1, so each of its values is tried.
        const int32_t step = std::max(1, (p.maxValue - p.minValue) / 300);
        for (int32_t value = p.minValue - 2; value <= p.maxValue + 2; value += step)
            refused.emplace_back(index, value);
        // A step above 1 can jump over the maximum, so it is added explicitly.
        refused.emplace_back(index, p.maxValue);
        refused.emplace_back(index, INT_MIN);
    }
    // Each of these values has a text under some valid index, such as 4 under index 0 or 128 under
    // the volume, so only the index can be the reason to decline.
    for (const int32_t index : {-1, kParameterCount, 28, 1000, INT_MIN, INT_MAX})
        for (const int32_t value : {0, 1, 4, 128}) refused.emplace_back(index, value);

    for (const auto& [index, value] : refused) {
        const Answer answer = Format(index, value);
        EXPECT_FALSE(answer.written)
            << "index " << index << " value " << value << ": " << answer.text;
        EXPECT_TRUE(answer.bufferBeyondTextUntouched) << "index " << index << " value " << value;
    }
}

// The text depends on index and value alone, not on the machine's state.
TEST_F(ValueTextsTest, TextsDoNotDependOnTheMachine) {
    // Both the parameter value and the volume setting are moved away from what is asked for below,
    // so a text taken from the machine's state instead of the arguments would not match.
    machine->ParameterChanged(17, 5);
    machine->PatternRow(0, 60, 0, 0x0A, 3);
    EXPECT_EQ(Format(17, 2).text, "Bandpass");
    EXPECT_EQ(Format(kVolume, 128).text, "50.0%");
    EXPECT_EQ(Format(kOscMix, 64).text, "75.0% : 25.0%");
}

}  // namespace
