#include "live/midi_voices.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "recording_machine.h"

namespace live {
namespace {

using Calls = std::vector<std::string>;

// Keys one note higher on the machine, the wheel sending command 04 with low nibble 3.
const LiveProfile kProfile = {{1}, {0x04, 3}, {}};

MidiMessage Decoded(const std::vector<uint8_t>& bytes) {
    return MidiMessage::Decode(bytes.data(), bytes.size());
}

// Plays the messages and returns the machine's calls.
Calls Play(std::initializer_list<std::vector<uint8_t>> messages, uint32_t mask = 0b1111,
           const LiveProfile& profile = kProfile) {
    live_test::RecordingMachine machine;
    MidiVoices voices(machine, profile, mask);
    for (const auto& message : messages) voices.Handle(Decoded(message));
    return machine.calls;
}

TEST(MidiVoices, NotesBecomeRowsOnTheirTracks) {
    EXPECT_EQ(Play({{0x90, 69, 100}, {0x91, 72, 1}, {0x80, 69, 0}, {0x90, 72, 0}}),
              (Calls{"row 0 70 0 0", "row 1 73 0 0", "row 0 120 0 0", "row 1 120 0 0"}));
}

TEST(MidiVoices, NotesBeyondTheMachineAndOtherMessagesAreIgnored) {
    // 119 would be the release note, 127 no note at all; pitch bend, program change,
    // aftertouch, a stray data byte and short messages do nothing.
    EXPECT_EQ(Play({{0x90, 119, 100},
                    {0x90, 127, 100},
                    {0xE0, 0, 127},
                    {0xC0, 5},
                    {0xA0, 60, 20},
                    {0x90, 0x80, 100},
                    {0x90, 60},
                    {0x90, 118, 100},
                    {0x90, 0, 100}}),
              (Calls{"row 0 119 0 0", "row 1 1 0 0"}));
}

TEST(MidiVoices, SustainPedalHoldsReleases) {
    EXPECT_EQ(Play({{0x90, 60, 100},
                    {0xB0, 64, 127},
                    {0x80, 60, 0},
                    {0x90, 62, 100},
                    {0x80, 62, 0},
                    {0xB0, 64, 10}}),
              (Calls{"row 0 61 0 0", "row 1 63 0 0", "row 0 120 0 0", "row 1 120 0 0"}));
}

TEST(MidiVoices, AllNotesOffReleasesEveryNoteHeldOrSustained) {
    for (int controller : {123, 124, 127}) {
        SCOPED_TRACE(controller);
        EXPECT_EQ(Play({{0x90, 60, 100},
                        {0xB0, 64, 127},
                        {0x80, 60, 0},
                        {0x90, 62, 100},
                        {0xB5, static_cast<uint8_t>(controller), 0},
                        {0xB0, 64, 0}}),
                  (Calls{"row 0 61 0 0", "row 1 63 0 0", "row 0 120 0 0", "row 1 120 0 0"}));
    }
}

TEST(MidiVoices, AllSoundOffStopsTheMachineAndForgetsTheTracks) {
    EXPECT_EQ(Play({{0x90, 60, 100}, {0xB0, 120, 0}, {0x80, 60, 0}, {0x90, 64, 100}}),
              (Calls{"row 0 61 0 0", "stop", "row 1 65 0 0"}));
}

TEST(MidiVoices, ModWheelIsTheVibratoCommand) {
    // Depth is the wheel's top four bits; moving within one depth sends nothing; back at
    // 0 the sounding tracks get a row without command, which ends their vibrato.
    EXPECT_EQ(Play({{0x90, 60, 100},
                    {0xB0, 1, 64},
                    {0xB0, 1, 70},
                    {0x90, 64, 100},
                    {0x80, 60, 0},
                    {0xB0, 1, 0},
                    {0x90, 67, 100}}),
              (Calls{"row 0 61 0 0", "row 0 255 4 131", "row 1 65 4 131", "row 0 120 4 131",
                     "row 1 255 0 0", "row 2 68 0 0"}));
}

TEST(MidiVoices, NotesAndWheelFollowTheProfile) {
    // No offset: MIDI 120 is the release note and plays nothing, 0 is machine note 0.
    // A wheel with command 0 sends nothing.
    const LiveProfile plain = {{0}, {}, {}};
    EXPECT_EQ(Play({{0x90, 120, 100}, {0x90, 0, 100}, {0xB0, 1, 127}, {0x90, 5, 1}}, 0b1111, plain),
              (Calls{"row 0 0 0 0", "row 1 5 0 0"}));
    // Another command, with its own low nibble, on the same wheel steps.
    const LiveProfile other = {{-12}, {0x07, 0}, {}};
    EXPECT_EQ(Play({{0x90, 12, 100}, {0x90, 11, 100}, {0xB0, 1, 8}, {0xB0, 1, 127}}, 0b1111, other),
              (Calls{"row 0 0 0 0", "row 0 255 7 16", "row 0 255 7 240"}));
}

TEST(MidiVoices, ActsOnlyOnWhatChangesSomething) {
    struct Case {
        std::vector<uint8_t> message;
        bool acts;
    };
    // In order: each message is handled after the question, so the wheel and the pedal
    // move from message to message.
    const Case cases[] = {
        {{0x90, 60, 100}, true},  {{0x83, 60, 0}, true},    {{0x90, 119, 100}, false},
        {{0x90, 60}, false},      {{0x90, 0x80, 1}, false}, {{0xE0, 0, 64}, false},
        {{0xA0, 60, 9}, false},   {{0xC0, 1, 0}, false},    {{0xF8, 0, 0}, false},
        {{0xB0, 7, 99}, false},   {{0xB0, 1, 7}, false},    {{0xB0, 1, 8}, true},
        {{0xB0, 1, 15}, false},   {{0xB0, 64, 63}, false},  {{0xB0, 64, 64}, true},
        {{0xB0, 64, 127}, false}, {{0xB0, 121, 0}, true},   {{0xB0, 64, 0}, false},
        {{0xB0, 1, 0}, false},    {{0xB0, 120, 0}, true},   {{0xB0, 123, 0}, true},
        {{0xB0, 127, 0}, true},   {{0xB0, 122, 0}, false},
    };
    live_test::RecordingMachine machine;
    MidiVoices voices(machine, kProfile);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.message));
        const size_t calls = machine.calls.size();
        const MidiMessage message = Decoded(c.message);
        EXPECT_EQ(voices.Acts(message), c.acts);
        voices.Handle(message);
        if (!c.acts) {
            EXPECT_EQ(machine.calls.size(), calls);
        }
    }
}

TEST(MidiVoices, ResetAllControllersLiftsPedalAndWheel) {
    EXPECT_EQ(
        Play({{0x90, 60, 100}, {0xB0, 1, 127}, {0xB0, 64, 127}, {0x80, 60, 0}, {0xB0, 121, 0}}),
        (Calls{"row 0 61 0 0", "row 0 255 4 243", "row 0 120 4 243"}));
}

}  // namespace
}  // namespace live
