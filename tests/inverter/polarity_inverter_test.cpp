// The built Ostrel library as the host sees it: descriptor, the one parameter that does
// nothing, the sign flip of every sample (zeros, infinities, one buffer for both
// channels), its message, the default slots, and the library file itself.

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "library_helpers.h"
#include "library_symbols.h"

namespace {

using machines::Machine;
using machines_test::CallSlot;
using machines_test::PluginPath;
using machines_test::RecordingHost;

// The library is declared before the machine because members are destroyed in reverse order: the
// machine must go while the code it came from is still loaded. Each test gets a fresh pair, so
// values stored by one test can't reach another.
class PolarityInverterTest : public testing::Test {
protected:
    host::PluginLibrary library = host::PluginLibrary::Load(PluginPath("Ostrel.so"));
    host::MachineInstance machine = library.CreateMachine();
};

// Comparing bits tells +0 from -0, which compare equal as floats.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// Samples spread over every bit pattern, with the special values.
std::vector<float> Samples() {
    std::vector<float> samples;
    // The step puts the same 16 bits in both halves of the word: 0, 0x00010001, 0x00020002 and so
    // on to 0xFFFFFFFF, 65,536 samples in all. The counter has 64 bits because a 32-bit one would
    // wrap from 0xFFFFFFFF to 0x00010000 and never leave the loop.
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 0x10001ull)
        samples.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    const float inf = std::numeric_limits<float>::infinity();
    // These eleven values must stay last and in this order: EverySampleChangesSign finds +0 at
    // size - 11 and -0 at size - 10.
    for (const float special :
         {0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::denorm_min(),
          -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
          std::numeric_limits<float>::lowest(), 1.0f, -1.0f, 32768.0f})
        samples.push_back(special);
    return samples;
}

// The sign flipped, magnitude kept; a NaN stays a NaN (IEEE leaves its sign open).
void ExpectNegated(const std::vector<float>& before, const std::vector<float>& after,
                   const char* what) {
    // The sizes are checked first so that the loop can't index past the end of after. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        if (std::isnan(before[i])) {
            ASSERT_TRUE(std::isnan(after[i])) << what << " " << i;
        } else {
            // The XOR flips bit 31 alone: 1.0f is 0x3F800000 and must come out as 0xBF800000.
            // Infinities, denormals and zeros follow the same rule.
            ASSERT_EQ(Bits(after[i]), Bits(before[i]) ^ 0x80000000u)
                << what << " sample " << i << " " << before[i];
        }
    }
}

TEST_F(PolarityInverterTest, Descriptor) {
    const machines::PluginDescriptor& info = library.Descriptor();
    EXPECT_EQ(info.version, 11);
    EXPECT_EQ(info.kind, 0);
    EXPECT_EQ(info.parameterCount, 1);
    EXPECT_STREQ(info.name, "Zorvat Contrel");
    EXPECT_STREQ(info.shortName, "Contrel");
    const std::string author = info.author;
    const std::string lead = "Dravik - idea by Wolmer, ";
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // author text begins with lead.
    EXPECT_EQ(author.rfind(lead, 0), 0u) << author;
    EXPECT_GT(author.size(), lead.size()) << "a web address follows";
    EXPECT_STREQ(info.commandLabel, "About");
    EXPECT_EQ(info.layoutHint, 1);

    const machines::ParameterDescriptor& p = *info.parameters[0];
    EXPECT_STREQ(p.name, "nofunction");
    EXPECT_EQ(p.description, p.name);
    EXPECT_EQ(p.minValue, 1);
    EXPECT_EQ(p.maxValue, 128);
    EXPECT_EQ(p.flags, 2);
    EXPECT_EQ(p.defaultValue, 64);
}

TEST_F(PolarityInverterTest, ParameterIsStoredAndChangesNothing) {
    EXPECT_EQ(machine->parameterValues[0], 64);
    EXPECT_EQ(machine->parameterValues[1], 0);
    // The fixture creates its machine without passing a host, and the pointer must show that.
    EXPECT_EQ(machine->host, nullptr);
    const std::vector<float> input = Samples();
    // Both ends of the declared range, the default and one value between them: all four must give
    // the same output.
    for (const int32_t value : {1, 128, 64, 77}) {
        machine->ParameterChanged(0, value);
        EXPECT_EQ(machine->parameterValues[0], value);
        EXPECT_EQ(machine->parameterValues[1], 0);
        // Render works in place, so every round needs fresh copies, or the second would start from
        // samples already negated.
        std::vector<float> left = input;
        std::vector<float> right = input;
        machine->Render(left.data(), right.data(), static_cast<int32_t>(left.size()), 1);
        ExpectNegated(input, left, "left");
        ExpectNegated(input, right, "right");
    }
}

TEST_F(PolarityInverterTest, EverySampleChangesSign) {
    const std::vector<float> input = Samples();
    std::vector<float> left = input;
    // The right channel carries the samples in reverse order, so a Render that swapped the
    // channels or wrote one into both would fail here, which equal inputs could not show.
    std::vector<float> right(input.rbegin(), input.rend());
    machine->Render(left.data(), right.data(), static_cast<int32_t>(left.size()),
                    0);  // tracks do not matter
    ExpectNegated(input, left, "left");
    ExpectNegated(std::vector<float>(input.rbegin(), input.rend()), right, "right");
    EXPECT_EQ(Bits(left[input.size() - 11]), Bits(-0.0f));  // +0 became -0
    EXPECT_EQ(Bits(left[input.size() - 10]), Bits(0.0f));   // -0 became +0

    // Twice gives the block back as it was.
    machine->Render(left.data(), right.data(), static_cast<int32_t>(left.size()), 0);
    // A byte comparison is stricter than ExpectNegated: two flips must bring back the exact bits
    // of every NaN too, not just some NaN.
    EXPECT_EQ(std::memcmp(left.data(), input.data(), input.size() * sizeof(float)), 0);
}

// One buffer for both channels: both samples are read before either is written, so
// each sample changes sign once.
TEST_F(PolarityInverterTest, SameBufferForBothChannels) {
    const std::vector<float> input = Samples();
    std::vector<float> both = input;
    // A Render that finished one channel before starting the other would negate each sample twice
    // here and hand back the input unchanged.
    machine->Render(both.data(), both.data(), static_cast<int32_t>(both.size()), 1);
    ExpectNegated(input, both, "shared");
}

TEST_F(PolarityInverterTest, NoSamplesNoChange) {
    std::vector<float> left(8, 0.5f);
    std::vector<float> right(8, -0.5f);
    // Negative counts must act like zero. INT_MIN is the extreme case, where negating or
    // decrementing the count would overflow.
    for (const int32_t count : {0, -1, INT_MIN}) {
        machine->Render(left.data(), right.data(), count, 1);
        for (size_t i = 0; i < left.size(); ++i) {
            EXPECT_EQ(left[i], 0.5f) << count;
            EXPECT_EQ(right[i], -0.5f) << count;
        }
    }
}

TEST_F(PolarityInverterTest, ShowCommandShowsItsMessage) {
    machine->ShowCommand();  // no host: nothing, and no failure
    // The host is declared before the machine that is given its address, so it is destroyed after
    // it.
    RecordingHost services;
    host::MachineInstance hosted = library.CreateMachine(&services);
    hosted->ShowCommand();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, "Contrel");
    EXPECT_EQ(services.messages[0].caption, "Fenwold");
    EXPECT_EQ(services.messages[0].flags, 0);
}

// Every other slot keeps the defaults: the operations by slot number alone, the
// reserved answers, no display texts, and StopAll and PatternRow doing nothing.
TEST_F(PolarityInverterTest, SlotsAndDefaults) {
    RecordingHost services;
    // The raw pointer is taken from its owner because the slot 0 call at the end of the test
    // finishes the machine's life. An owner still holding it would destroy it a second time, and
    // nothing may use m after that call.
    Machine* m = library.CreateMachine(&services).release();
    // Slot 3 must do what ParameterChanged does. The 99 stored here also serves as the marker that
    // later calls have to leave alone.
    CallSlot<void>(m, 3, int32_t{0}, int32_t{99});
    EXPECT_EQ(m->parameterValues[0], 99);
    // Slot 9 must show the same message as ShowCommand, recognised by its caption.
    CallSlot<void>(m, 9);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, "Fenwold");

    char text[16] = "untouched";
    // Only index 0 is a declared parameter, so 1 and -1 lie outside, as do the values 0 and 1000
    // outside 1..128. Each combination must return false and leave the buffer as it was.
    for (const int32_t index : {0, 1, -1})
        for (const int32_t value : {1, 64, 128, 0, 1000})
            EXPECT_FALSE(CallSlot<bool>(m, 14, static_cast<char*>(text), index, value));
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(CallSlot<int32_t>(m, 8), 0);
    EXPECT_FALSE(CallSlot<bool>(m, 11, int32_t{5}));
    EXPECT_FALSE(CallSlot<bool>(m, 15, int32_t{1}, int32_t{2}, int32_t{3}));
    CallSlot<void>(m, 1);
    CallSlot<void>(m, 2);
    CallSlot<void>(m, 5);
    CallSlot<void>(m, 6, int32_t{1});
    CallSlot<void>(m, 7, int32_t{1});
    CallSlot<void>(m, 10, int32_t{1});
    CallSlot<void>(m, 12, int32_t{1}, int32_t{2}, int32_t{3});
    CallSlot<void>(m, 13, int32_t{1});
    CallSlot<void>(m, 16, int32_t{0}, int32_t{60}, int32_t{0}, int32_t{0x06}, int32_t{7});
    CallSlot<void>(m, 17);
    // After all the calls above, the value is still the one stored through slot 3 and the spare
    // entry is still 0.
    EXPECT_EQ(m->parameterValues[0], 99);
    EXPECT_EQ(m->parameterValues[1], 0);

    std::vector<float> left = {1.5f, -2.0f};
    std::vector<float> right = {0.0f, 3.0f};
    // Slot 4 must behave as Render. The sample of 0.0f is checked by its bits below, because a
    // float comparison would accept an unchanged zero.
    CallSlot<void>(m, 4, left.data(), right.data(), int32_t{2}, int32_t{1});
    EXPECT_EQ(left, (std::vector<float>{-1.5f, 2.0f}));
    EXPECT_EQ(Bits(right[0]), Bits(-0.0f));
    EXPECT_EQ(right[1], -3.0f);
    CallSlot<void>(m, 0, int32_t{1});
}

// The whole set is compared, so an additional export fails the test just as a missing one does.
TEST(OstrelLibrarySymbolsTest, ExportsExactlyTheTwoFunctionsAndRunsNothingOnLoad) {
    EXPECT_EQ(machines_test::ExportedSymbols(PluginPath("Ostrel.so")),
              (std::set<std::string>{"CreateMachine", "GetInfo"}));
    machines_test::ExpectNoStartUpCodeOfOurs(PluginPath("Ostrel.so"));
}

}  // namespace
