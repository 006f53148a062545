// The scenario format and its player: every statement, every malformed line, and what
// the host's buffers hold before a Render call and give back after it. The player is
// driven with the inverter, whose output is its input negated.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "host/loader/plugin_library.h"
#include "tests/support/scenario.h"
#include "tests/support/scenario_player.h"

namespace {

using machines_test::Scenario;
using machines_test::ScenarioError;
using machines_test::ScenarioStep;
using Kind = ScenarioStep::Kind;

// The origin is "text", so the errors expected below start with "text:LINE: ".
std::vector<Scenario> Parse(const std::string& text) {
    std::istringstream in(text);
    return machines_test::ParseScenarios(in, "text");
}

// One script holds every statement kind, both forms of fill, channels and render, and a second
// scenario without steps, which is legal.
TEST(ScenarioText, ReadsEveryStatement) {
    const std::vector<Scenario> scenarios = Parse(
        "# a comment line\n"
        "scenario first   # a comment after a statement\n"
        "param 17 -3\n"
        "row 1 0x78 0x0E 255\n"
        "stop\n"
        "\n"
        "fill -0.25\n"
        "fill signal\n"
        "channels shared\n"
        "channels separate\n"
        "render 256 2\n"
        "render 0 40 5\n"
        "scenario second\n");
    ASSERT_EQ(scenarios.size(), 2u);
    EXPECT_EQ(scenarios[0].name, "first");
    EXPECT_EQ(scenarios[1].name, "second");
    EXPECT_TRUE(scenarios[1].steps.empty());

    const std::vector<ScenarioStep>& steps = scenarios[0].steps;
    // Nine statements stand between the two scenario lines; the blank line adds no step. ASSERT
    // stops the test here, before steps is indexed.
    ASSERT_EQ(steps.size(), 9u);
    // Copies all four numbers, so a comparison also checks that those the statement leaves out
    // stay at their defaults.
    const auto numbers = [&](size_t i) {
        return std::vector<int32_t>(steps[i].numbers, steps[i].numbers + 4);
    };
    EXPECT_EQ(steps[0].kind, Kind::kParam);
    EXPECT_EQ(numbers(0), (std::vector<int32_t>{17, -3, 0, 0}));
    EXPECT_EQ(steps[1].kind, Kind::kRow);
    // 0x78 and 0x0E are read as hexadecimal, 120 and 14, beside the decimal 1 and 255.
    EXPECT_EQ(numbers(1), (std::vector<int32_t>{1, 120, 14, 255}));
    EXPECT_EQ(steps[2].kind, Kind::kStop);
    EXPECT_EQ(steps[3].kind, Kind::kFill);
    EXPECT_EQ(steps[3].fillValue, -0.25f);
    EXPECT_EQ(steps[4].kind, Kind::kFillSignal);
    EXPECT_EQ(steps[5].kind, Kind::kChannels);
    EXPECT_TRUE(steps[5].sharedChannels);
    EXPECT_EQ(steps[6].kind, Kind::kChannels);
    EXPECT_FALSE(steps[6].sharedChannels);
    EXPECT_EQ(steps[7].kind, Kind::kRender);
    EXPECT_EQ(numbers(7), (std::vector<int32_t>{256, 2, 1, 0}))
        << "one call when TIMES is left out";
    EXPECT_EQ(numbers(8), (std::vector<int32_t>{0, 40, 5, 0}));
}

// Each text has one fault, and the whole message is compared, line number included. The case with
// an empty line expects 3, because skipped lines are counted as well.
TEST(ScenarioText, NamesTheLineAndTheFaultOfAMalformedStatement) {
    const struct {
        const char* text;
        const char* error;
    } kCases[] = {
        {"param 1 2\n", "text:1: operation before the first scenario"},
        {"scenario\n", "text:1: scenario takes one name"},
        {"scenario a b\n", "text:1: scenario takes one name"},
        {"scenario a\nscenario a\n", "text:2: a second scenario named a"},
        {"scenario a\nvolume 3\n", "text:2: unknown operation volume"},
        {"scenario a\n\nparam 1\n", "text:3: param: wrong number of arguments"},
        {"scenario a\nrow 0 60 0\n", "text:2: row: wrong number of arguments"},
        {"scenario a\nstop now\n", "text:2: stop: wrong number of arguments"},
        {"scenario a\nrender 64\n", "text:2: render: wrong number of arguments"},
        {"scenario a\nrender 64 1 2 3\n", "text:2: render: wrong number of arguments"},
        {"scenario a\nparam 1 2x\n", "text:2: not a 32-bit integer: 2x"},
        {"scenario a\nparam 1 2147483648\n", "text:2: not a 32-bit integer: 2147483648"},
        {"scenario a\nfill\n", "text:2: fill takes a number or signal"},
        {"scenario a\nfill 0.1\n", "text:2: fill value is not exact as a float"},
        {"scenario a\nfill silence\n", "text:2: fill takes a number or signal"},
        {"scenario a\nchannels both\n", "text:2: channels takes shared or separate"},
        {"scenario a\nchannels\n", "text:2: channels takes shared or separate"},
    };
    for (const auto& c : kCases) {
        try {
            Parse(c.text);
            // Reached only when Parse returned normally. An exception of another type is not
            // caught below and fails the test through gtest.
            ADD_FAILURE() << c.text << "was accepted";
        } catch (const ScenarioError& error) {
            EXPECT_EQ(std::string(error.what()), c.error) << c.text;
        }
    }
}

TEST(ScenarioText, ReportsAFileThatCannotBeRead) {
    EXPECT_THROW(machines_test::ReadScenarios("/nonexistent/scenarios.txt"), ScenarioError);
}

// gtest builds a new fixture for each test, so each one loads the library anew. As a member, the
// library outlives the machines that Play creates from it.
class ScenarioPlayerTest : public testing::Test {
protected:
    // Supplies the scenario line, so the tests write only the statements. Each call creates its
    // own machine, so two calls within one test share no machine state.
    std::vector<float> Play(const std::string& text,
                            const machines_test::BlockCheck& check = {}) const {
        const std::vector<Scenario> scenarios = Parse("scenario s\n" + text);
        host::MachineInstance machine = inverter.CreateMachine();
        return machines_test::Play(scenarios.at(0), *machine.get(), check);
    }

    host::PluginLibrary inverter =
        host::PluginLibrary::Load(std::string(MACHINES_PLUGIN_DIR) + "/Ostrel.so");
};

// Each call starts from freshly filled buffers and gives back its left samples, then
// its right samples.
TEST_F(ScenarioPlayerTest, FillsEveryBlockAndReturnsLeftThenRight) {
    // The script makes three calls: one of 3 samples, then two of 2. Both channels are returned,
    // which gives 6 samples of -0.5 followed by 8 of 2.
    int blocks = 0;
    const std::vector<float> output =
        Play("fill 0.5\nrender 3 1\nfill -2\nrender 2 0 2\n",
             [&](std::span<const float> left, std::span<const float> right) {
                 ++blocks;
                 // blocks has already been raised for this block, so 1 means the first call.
                 EXPECT_EQ(left.size(), blocks == 1 ? 3u : 2u);
                 EXPECT_NE(left.data(), right.data());
             });
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(output, (std::vector<float>{-0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f,  //
                                          2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f}));
    // With no fill statement the input is 0, which the inverter turns into -0: four samples for
    // each of two channels.
    EXPECT_EQ(Play("render 4 1\n"), std::vector<float>(8, -0.0f)) << "buffers start at 0";
}

// The signal runs on from call to call and holds the awkward numbers; a shared buffer
// takes the left channel's part of it and is passed as both channels.
TEST_F(ScenarioPlayerTest, SignalRunsOnAndASharedBufferTakesTheLeftChannel) {
    // Left and right draw from the signal in turn, so each call of 40 samples uses 80 values: the
    // first call takes 0 to 79, the second 80 to 159. Left gets the even positions, and with them
    // all the special values, which sit at multiples of 4.
    const std::vector<float> separate = Play("fill signal\nrender 40 1 2\n");
    const std::vector<float> shared =
        Play("fill signal\nchannels shared\nrender 40 1 2\n",
             [](std::span<const float> left, std::span<const float> right) {
                 EXPECT_EQ(left.data(), right.data());
             });
    ASSERT_EQ(separate.size(), 160u);
    ASSERT_EQ(shared.size(), 160u);
    // Compares bit patterns, since == would take 0 and -0 for equal. first is where one channel's
    // 40 samples begin in the output.
    const auto bits = [](const std::vector<float>& samples, size_t first) {
        std::vector<uint32_t> result;
        for (size_t i = first; i < first + 40; ++i)
            result.push_back(std::bit_cast<uint32_t>(samples[i]));
        return result;
    };
    // The output holds left at 0, right at 40, then the second call's left at 80 and right at 120.
    for (const size_t call : {0u, 80u}) {
        // Equality at 80 shows that a shared buffer still uses up the right channel's values:
        // without that, its second call would start at position 40 of the signal instead of 80. It
        // also shows that the samples are negated once, though the machine gets the same buffer
        // twice.
        EXPECT_EQ(bits(shared, call), bits(separate, call)) << "left of the call at " << call;
        EXPECT_EQ(bits(shared, call + 40), bits(shared, call)) << "right of the call at " << call;
    }
    // The special values come round every 40 positions, so they are the same in both calls; the
    // ordinary values between them make the difference.
    EXPECT_NE(bits(separate, 80), bits(separate, 0)) << "the second call repeats the first";

    // Searches both calls and both channels of the inverter's output. Negation swaps the signs, so
    // the +0 found here was -0 in the signal; the signal has zeros and infinities of both signs,
    // so all four checks can hold.
    const auto has = [&](auto predicate) {
        for (const float sample : separate)
            if (predicate(sample)) return true;
        return false;
    };
    EXPECT_TRUE(has([](float s) { return s == 0.0f && !std::signbit(s); }));
    // -0 == 0 is true, so only signbit tells the two zeros apart.
    EXPECT_TRUE(has([](float s) { return s == 0.0f && std::signbit(s); }));
    EXPECT_TRUE(has([](float s) { return std::isinf(s) && s > 0.0f; }));
    EXPECT_TRUE(has([](float s) { return std::isinf(s) && s < 0.0f; }));
    EXPECT_TRUE(has([](float s) { return std::fpclassify(s) == FP_SUBNORMAL; }));
    // Needs both a signal without NaN and a machine that makes none from infinities or subnormals.
    EXPECT_FALSE(has([](float s) { return std::isnan(s); }));
}

// Uses a library built to break the rule, to show that the player's guard samples really report a
// stray write.
TEST(ScenarioPlayer, CatchesAWriteOutsideTheBlock) {
    const host::PluginLibrary library = host::PluginLibrary::Load(FAULTY_WRITES_PAST_BLOCK);
    // Declared after the library, so it is destroyed before the library is.
    host::MachineInstance machine = library.CreateMachine();
    const Scenario scenario = Parse("scenario past\nrow 0 60 0 0\nrender 64 1\n").at(0);
    try {
        machines_test::Play(scenario, *machine.get());
        // Reached only if Play returned without throwing.
        ADD_FAILURE() << "the write past the block went unnoticed";
    } catch (const ScenarioError& error) {
        // An error raised while playing starts with the scenario's name, not with an origin and
        // line, because steps do not keep their place in the text.
        EXPECT_EQ(std::string(error.what()), "past: Render wrote outside its block");
    }
}

}  // namespace
