/*
 * Feeds raw MIDI bytes to the decoder and compares the kind and value that come back. Note
 * messages carry the key, the wheel its position, and other recognised controllers the value 0.
 * Anything else must equal a default-constructed message.
 */
#include "live/midi_message.h"

#include <gtest/gtest.h>

#include <vector>

namespace live {
namespace {

using Kind = MidiMessage::Kind;

TEST(MidiMessage, DecodesWhatTheTracksCanBeToldAndNothingElse) {
    struct Case {
        std::vector<uint8_t> bytes;
        MidiMessage decoded;
    };
    // Channel and velocity do not survive decoding, except that velocity 0 turns a note on into a
    // note off. The pedal switches between 63 and 64, so 63 is up and 64 is down.
    const Case cases[] = {
        {{0x90, 60, 100}, {Kind::kNoteOn, 60}},
        {{0x9F, 119, 1}, {Kind::kNoteOn, 119}},  // every channel alike
        {{0x90, 60, 0}, {Kind::kNoteOff, 60}},   // velocity 0
        {{0x83, 60, 0}, {Kind::kNoteOff, 60}},
        {{0x80, 60, 127}, {Kind::kNoteOff, 60}},
        {{0xB0, 1, 0}, {Kind::kWheel, 0}},
        {{0xB2, 1, 127}, {Kind::kWheel, 127}},
        {{0xB0, 64, 63}, {Kind::kPedalUp, 0}},
        {{0xB0, 64, 64}, {Kind::kPedalDown, 0}},
        {{0xB0, 64, 127}, {Kind::kPedalDown, 0}},
        {{0xB0, 120, 0}, {Kind::kAllSoundOff, 0}},
        {{0xB0, 121, 0}, {Kind::kResetControllers, 0}},
        {{0xB0, 123, 0}, {Kind::kAllNotesOff, 0}},
        {{0xB5, 124, 0}, {Kind::kAllNotesOff, 0}},
        {{0xB0, 127, 0}, {Kind::kAllNotesOff, 0}},
        {{0xB0, 122, 0}, {}},  // local control
        {{0xB0, 7, 99}, {}},   // volume
        {{0xB0, 0, 1}, {}},    // bank select
        {{0x90, 60}, {}},      // short
        {{0x90}, {}},
        {{0x90, 0x80, 1}, {}},  // a status byte where data belongs
        {{0x90, 60, 0x80}, {}},
        {{60, 100, 0}, {}},                          // running status
        {{0xE0, 0, 64}, {}},                         // pitch bend
        {{0xA0, 60, 9}, {}},                         // key pressure
        {{0xD0, 70, 0}, {}},                         // channel pressure
        {{0xC0, 1, 0}, {}},                          // program change
        {{0xF8, 0, 0}, {}},                          // clock
        {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {}},  // system exclusive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const MidiMessage decoded = MidiMessage::Decode(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(decoded.kind, c.decoded.kind);
        // The value counts even where the kind has no use for it: pedal bytes 64 and 127 must both
        // decode to 0.
        EXPECT_EQ(decoded.value, c.decoded.value);
    }
}

// The fourth byte, 0x80, would be refused as data within the first three, yet here the note on for
// key 61 still decodes.
TEST(MidiMessage, ReadsOnlyTheFirstThreeBytesOfALongerEvent) {
    const uint8_t bytes[] = {0x90, 61, 100, 0x80};
    EXPECT_EQ(MidiMessage::Decode(bytes, sizeof bytes), (MidiMessage{Kind::kNoteOn, 61}));
}

}  // namespace
}  // namespace live
