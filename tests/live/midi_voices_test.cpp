#include "live/midi_voices.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "recording_machine.h"

namespace live {
namespace {

using Calls = std::vector<std::string>;

// Plays the messages and returns the machine's calls.
Calls Play(std::initializer_list<std::vector<uint8_t>> messages, uint32_t mask = 0b1111) {
    live_test::RecordingMachine machine;
    MidiVoices voices(machine, mask);
    for (const auto& message : messages) voices.Handle(message.data(), message.size());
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

TEST(MidiVoices, ResetAllControllersLiftsPedalAndWheel) {
    EXPECT_EQ(
        Play({{0x90, 60, 100}, {0xB0, 1, 127}, {0xB0, 64, 127}, {0x80, 60, 0}, {0xB0, 121, 0}}),
        (Calls{"row 0 61 0 0", "row 0 255 4 243", "row 0 120 4 243"}));
}

}  // namespace
}  // namespace live
