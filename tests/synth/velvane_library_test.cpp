// The built Velvane library as the host sees it: its descriptor and parameter records,
// a new machine's state, the slot order of the operation table, the reserved slots,
// the help message, and Render's treatment of track and sample counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include "host/loader/dynamic_library.h"
#include "library_helpers.h"

namespace {

using machines::Machine;
using machines_test::CallSlot;
using machines_test::PluginPath;
using machines_test::RecordingHost;

// Parameters are numbered 0 to 26. A machine's parameterValues has one entry more, at index 27,
// which the tests expect to stay 0.
constexpr int32_t kParameterCount = 27;
// One above 120, the value that releases a note, so a row carrying it neither starts nor releases
// anything and only its command takes effect.
constexpr int32_t kNoNote = 121;

class VelvaneLibraryTest : public testing::Test {
protected:
    // googletest builds a new fixture for each test, so this load is repeated per test. Machines
    // held in a test body's locals are destroyed before this member, which keeps the library
    // loaded while their code still runs.
    host::PluginLibrary library = host::PluginLibrary::Load(PluginPath("Velvane.so"));
};

// Both channels of one Render call.
struct Block {
    std::vector<float> left;
    std::vector<float> right;
    // Compares bytes, not values: 0.0f and -0.0f count as different, and identical NaN patterns as
    // equal. Only the left sizes are compared, which is enough because Render below gives both
    // channels one length.
    bool operator==(const Block& other) const {
        return left.size() == other.left.size() &&
               std::memcmp(left.data(), other.left.data(), left.size() * sizeof(float)) == 0 &&
               std::memcmp(right.data(), other.right.data(), right.size() * sizeof(float)) == 0;
    }
};

// Fills both channels with the given value first, since the voices add to what the buffers hold.
// The buffers are never shorter than 4 floats: a call with sampleCount 0 still gets 4 filled
// floats, and a stray write into them would show.
Block Render(Machine* machine, int32_t sampleCount, int32_t trackCount, float fill = 0.0f) {
    const auto length = static_cast<size_t>(std::max(sampleCount, 4));
    Block block{std::vector<float>(length, fill), std::vector<float>(length, fill)};
    machine->Render(block.left.data(), block.right.data(), sampleCount, trackCount);
    return block;
}

// Uses float equality, so -0.0f passes as 0.0f and a NaN fails. An empty buffer would pass too,
// which is one more reason for the minimum length in Render.
bool AllEqual(const std::vector<float>& buffer, float value) {
    return std::all_of(buffer.begin(), buffer.end(), [value](float s) { return s == value; });
}

TEST_F(VelvaneLibraryTest, Descriptor) {
    const machines::PluginDescriptor& info = library.Descriptor();
    EXPECT_EQ(info.version, 11);
    EXPECT_EQ(info.kind, 3);
    EXPECT_EQ(info.parameterCount, kParameterCount);
    EXPECT_STREQ(info.name, "Morvex Velvane(Old)");
    EXPECT_STREQ(info.shortName, "Quelm");
    EXPECT_STREQ(info.author, "Morvex and Pelkor");
    EXPECT_STREQ(info.commandLabel, "Help");
    EXPECT_EQ(info.layoutHint, 4);
}

// GetInfo hands out the same static record every time, machines or not.
TEST_F(VelvaneLibraryTest, GetInfoAlwaysReturnsTheSameRecord) {
    // The export itself, from the library the loader already holds open.
    const host::DynamicLibrary opened = host::DynamicLibrary::Open(PluginPath("Velvane.so"));
    // The comparisons below are of addresses, not contents, so they hold only if this second
    // opening yields the same loaded image as the fixture's library.
    const auto getInfo = opened.FunctionNamed<machines::GetInfoFunction>("GetInfo");
    ASSERT_NE(getInfo, nullptr);
    EXPECT_EQ(getInfo(), &library.Descriptor());
    {
        // The inner scope ends this machine's life before the last calls, so the address is
        // checked before, during and after a machine exists.
        host::MachineInstance machine = library.CreateMachine();
        EXPECT_EQ(getInfo(), &library.Descriptor());
    }
    EXPECT_EQ(getInfo(), getInfo());
    EXPECT_EQ(library.Descriptor().parameterCount, kParameterCount);
}

struct ParameterRow {
    const char* name;
    const char* description;  // null: the very same text as the name
    int32_t minValue;
    int32_t maxValue;
    int32_t defaultValue;
};

// A row's position is the index that ParameterChanged takes. The tests below rely on this: 17 is
// VCF Type, 20 is Volume and 23 is Arp. Steps.
const ParameterRow kParameters[kParameterCount] = {
    {"OSC1 Wave", nullptr, 0, 4, 1},
    {"OSC2 Wave", nullptr, 0, 4, 1},
    {"OSC2 Detune", nullptr, -36, 36, 0},
    {"OSC2 Finetune", nullptr, 0, 256, 27},
    {"OSC2 Sync", nullptr, 0, 1, 0},
    {"VCA Attack", nullptr, 32, 250000, 32},
    {"VCA Decay", nullptr, 32, 250000, 6341},
    {"VCA Sustain", "VCA Sustain level", 0, 256, 0},
    {"VCA Release", nullptr, 32, 250000, 2630},
    {"VCF Attack", nullptr, 32, 250000, 589},
    {"VCF Decay", nullptr, 32, 250000, 2630},
    {"VCF Sustain", "VCF Sustain level", 0, 256, 0},
    {"VCF Release", nullptr, 32, 250000, 2630},
    {"VCF LFO Speed", nullptr, 1, 65536, 32},
    {"VCF LFO Amplitude", nullptr, 0, 240, 0},
    {"VCF Cutoff", nullptr, 0, 240, 120},
    {"VCF Resonance", nullptr, 1, 240, 128},
    {"VCF Type", nullptr, 0, 9, 0},
    {"VCF Envmod", nullptr, -240, 240, 80},
    {"OSC Mix", nullptr, 0, 256, 128},
    {"Volume", nullptr, 0, 256, 128},
    {"Arpeggiator", nullptr, 0, 16, 0},
    {"Arp. BPM", nullptr, 32, 1024, 125},
    {"Arp. Steps", nullptr, 0, 16, 4},
    {"Synth Detune", nullptr, -36, 36, 0},
    {"Glide", nullptr, 0, 127, 0},
    {"Finetune", "Synth Finetune", -256, 256, 0},
};

TEST_F(VelvaneLibraryTest, ParameterRecords) {
    const machines::PluginDescriptor& info = library.Descriptor();
    for (int32_t i = 0; i < kParameterCount; ++i) {
        const machines::ParameterDescriptor& p = *info.parameters[i];
        const ParameterRow& row = kParameters[i];
        EXPECT_STREQ(p.name, row.name) << i;
        if (row.description == nullptr) {
            // Compares the pointers, so a separate copy of the same text would fail.
            EXPECT_EQ(p.description, p.name) << i << ": one text for name and description";
        } else {
            EXPECT_NE(p.description, p.name) << i;
            EXPECT_STREQ(p.description, row.description) << i;
        }
        EXPECT_EQ(p.minValue, row.minValue) << i;
        EXPECT_EQ(p.maxValue, row.maxValue) << i;
        EXPECT_EQ(p.defaultValue, row.defaultValue) << i;
        EXPECT_EQ(p.flags, 2) << i;
        // The range must hold at least two values, while the default may sit on either bound, as
        // VCA Attack does with minimum and default both 32.
        EXPECT_LT(p.minValue, p.maxValue) << i;
        EXPECT_LE(p.minValue, p.defaultValue) << i;
        EXPECT_LE(p.defaultValue, p.maxValue) << i;
    }
}

TEST_F(VelvaneLibraryTest, NewMachineHoldsTheDefaults) {
    host::MachineInstance machine = library.CreateMachine();
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->host, nullptr);
    for (int32_t i = 0; i < kParameterCount; ++i)
        EXPECT_EQ(machine->parameterValues[i], kParameters[i].defaultValue) << i;
    EXPECT_EQ(machine->parameterValues[kParameterCount], 0);

    RecordingHost services;
    host::MachineInstance hosted = library.CreateMachine(&services);
    EXPECT_EQ(hosted->host, &services);
    // Compares the addresses of the two arrays; their contents are equal at this point.
    EXPECT_NE(hosted->parameterValues, machine->parameterValues);  // each machine has its own
}

// Every operation reached by its slot number alone: 3 ParameterChanged, 4 Render,
// 5 StopAll, 9 ShowCommand, 14 FormatValue, 16 PatternRow, 0 Destroy; the reserved
// slots answer 0 and false.
TEST_F(VelvaneLibraryTest, OperationsSitInTheirSlots) {
    RecordingHost services;
    // Ownership is given up here because the test destroys the machine itself through slot 0 at
    // the end; an owner still holding it would destroy it a second time.
    Machine* machine = library.CreateMachine(&services).release();

    CallSlot<void>(machine, 3, int32_t{20}, int32_t{200});
    EXPECT_EQ(machine->parameterValues[20], 200);

    // Preset so that a call which returned true without writing would still fail the text
    // comparison.
    char text[32] = "untouched";
    EXPECT_TRUE(CallSlot<bool>(machine, 14, static_cast<char*>(text), int32_t{17}, int32_t{1}));
    EXPECT_STREQ(text, "Hipass");

    CallSlot<void>(machine, 9);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, "Morvex Velvane");

    // Command 0x06 sets sustain to 100 before the note starts. With the default sustain of 0,
    // StopAll would silence the voice at once and the tail below would be empty.
    CallSlot<void>(machine, 16, int32_t{0}, int32_t{60}, int32_t{0}, int32_t{0x06}, int32_t{100});
    std::vector<float> left(256, 0.0f);
    std::vector<float> right(256, 0.0f);
    CallSlot<void>(machine, 4, left.data(), right.data(), int32_t{256}, int32_t{1});
    EXPECT_FALSE(AllEqual(left, 0.0f));
    CallSlot<void>(machine, 5);  // StopAll: sustain 100 gives a release, not silence
    std::vector<float> tail(256, 0.0f);
    // One buffer serves as both channels. Each adds the same samples, so the sum is doubled and
    // cannot cancel to zero.
    CallSlot<void>(machine, 4, tail.data(), tail.data(), int32_t{256}, int32_t{1});
    EXPECT_FALSE(AllEqual(tail, 0.0f));

    EXPECT_EQ(CallSlot<int32_t>(machine, 8), 0);
    EXPECT_FALSE(CallSlot<bool>(machine, 11, int32_t{1}));
    EXPECT_FALSE(CallSlot<bool>(machine, 15, int32_t{1}, int32_t{2}, int32_t{3}));
    // Has to come last, since the machine pointer is dead after it.
    CallSlot<void>(machine, 0, int32_t{1});
}

// The reserved slots take their arguments and change nothing: a machine that gets them
// between its rows plays exactly like one that does not.
TEST_F(VelvaneLibraryTest, ReservedSlotsChangeNothing) {
    host::MachineInstance plain = library.CreateMachine();
    host::MachineInstance poked = library.CreateMachine();
    auto poke = [&poked] {
        Machine* m = poked.get();
        m->Reserved1();
        m->Reserved2();
        m->Reserved6(INT_MIN);
        m->Reserved7(-1);
        EXPECT_EQ(m->Reserved8(), 0);
        m->Reserved10(12345);
        EXPECT_FALSE(m->Reserved11(7));
        m->Reserved12(1, 2, 3);
        m->Reserved13(INT_MAX);
        EXPECT_FALSE(m->Reserved15(4, 5, 6));
        m->Reserved17();
    };
    // Both machines get the same non-default filter type, a row with a voice command and a second
    // voice, so that a disturbed state has several ways to reach the output.
    for (Machine* m : {plain.get(), poked.get()}) {
        m->ParameterChanged(17, 2);
        m->PatternRow(0, 60, 0, 0x04, 0x37);
        m->PatternRow(1, 67, 0, 0, 0);
    }
    for (int32_t block = 0; block < 8; ++block) {
        // Poking before each block, not just once, lets a change made between blocks show up in
        // any later comparison.
        poke();
        EXPECT_TRUE(Render(plain.get(), 256, 2) == Render(poked.get(), 256, 2)) << block;
    }
    // Covers the spare entry too: 28 integers, or 112 bytes.
    EXPECT_EQ(std::memcmp(plain->parameterValues, poked->parameterValues,
                          (kParameterCount + 1) * sizeof(int32_t)),
              0);
}

TEST_F(VelvaneLibraryTest, ShowCommandShowsTheHelpText) {
    host::MachineInstance alone = library.CreateMachine();
    alone->ShowCommand();  // no host yet: shows nothing, and does not fail

    RecordingHost services;
    host::MachineInstance machine = library.CreateMachine(&services);
    machine->ShowCommand();
    // An assertion that ends the test, because messages[0] is read next.
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text,
              "Pattern commands\n"
              "\n06xx Change sustain"
              "\n07xx Change env modulation"
              "\n08xx Change cuttoff frequency "
              "\n09xx Change resonance"
              "\n0Axx Change volume"
              "\n0Bxx Change attack"
              "\n0Cxx Detune Osc2"
              "\n0Dxx Detune whole Synth"
              "\n0Exx Change Glide RealTime");
    EXPECT_EQ(services.messages[0].caption, "Morvex Velvane");
    EXPECT_EQ(services.messages[0].flags, 0);
}

TEST_F(VelvaneLibraryTest, RenderTrackAndSampleCounts) {
    host::MachineInstance machine = library.CreateMachine();
    host::MachineInstance twin = library.CreateMachine();
    // Gives each of the 32 voices its own note, 40 to 71, so leaving one out would change the mix.
    for (Machine* m : {machine.get(), twin.get()})
        for (int32_t track = 0; track < 32; ++track) m->PatternRow(track, 40 + track, 0, 0, 0);

    // With no tracks not even the per-block update runs, so the twin needs no matching call.
    const Block untouched = Render(machine.get(), 64, 0, 0.25f);
    EXPECT_TRUE(AllEqual(untouched.left, 0.25f) && AllEqual(untouched.right, 0.25f));
    const Block none = Render(machine.get(), 0, 32, 0.25f);
    EXPECT_TRUE(AllEqual(none.left, 0.25f) && AllEqual(none.right, 0.25f));
    Render(twin.get(), 0, 32);  // the same per-block update, no samples

    // 40 tracks render the same 32 voices as 32 tracks do.
    for (int32_t block = 0; block < 4; ++block) {
        const Block forty = Render(machine.get(), 256, 40);
        EXPECT_TRUE(forty == Render(twin.get(), 256, 32)) << block;
        EXPECT_EQ(std::memcmp(forty.left.data(), forty.right.data(), 256 * sizeof(float)), 0);
    }
}

// A command's change lasts until any ParameterChanged: volume 0 silences the next note,
// and a change of an unrelated parameter brings the volume back.
TEST_F(VelvaneLibraryTest, ParameterChangeUndoesACommandChange) {
    host::MachineInstance machine = library.CreateMachine();
    // The row's command is applied before its note, and 0x0A stores half its value, so this note
    // starts with volume 0.
    machine->PatternRow(0, 60, 0, 0x0A, 0);
    EXPECT_TRUE(AllEqual(Render(machine.get(), 512, 2).left, 0.0f));
    // Parameter 23 already holds 4, its default. The call changes no value but still rebuilds the
    // settings from the parameter values, which returns volume to 128.
    machine->ParameterChanged(23, 4);
    machine->PatternRow(1, 60, 0, 0, 0);
    EXPECT_FALSE(AllEqual(Render(machine.get(), 512, 2).left, 0.0f));
}

// Machines share nothing that changes: interleaving two of them changes neither.
TEST_F(VelvaneLibraryTest, MachinesAreIndependent) {
    host::MachineInstance a = library.CreateMachine();
    host::MachineInstance b = library.CreateMachine();
    host::MachineInstance reference = library.CreateMachine();
    a->PatternRow(0, 60, 0, 0, 0);
    reference->PatternRow(0, 60, 0, 0, 0);
    b->ParameterChanged(17, 3);
    b->PatternRow(0, 72, 0, 0x04, 0x55);
    for (int32_t block = 0; block < 6; ++block) {
        // Runs between the blocks of the other two, with another filter type and note, so changing
        // state shared between machines could make a and reference drift apart.
        Render(b.get(), 200, 1);
        const Block fromA = Render(a.get(), 200, 1);
        EXPECT_TRUE(fromA == Render(reference.get(), 200, 1)) << block;
        // Keeps the comparison from passing on silence. The six blocks span 1200 samples, well
        // within the default decay of 6341.
        EXPECT_FALSE(AllEqual(fromA.left, 0.0f));
        // Moves only b's cutoff, to half the value: 0, 20, 40 and so on, each heard from b's next
        // block.
        b->PatternRow(0, kNoNote, 0, 0x08, block * 40);
    }
}

}  // namespace
