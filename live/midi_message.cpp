/*
 * Reduces raw MIDI bytes to a kind and one value, keeping no state between calls. Decode checks
 * length and data bytes, masks the channel out of the status byte and hands control changes to
 * Controller; whatever matches nothing becomes a default message, kNone.
 */
#include "midi_message.h"

namespace live {
namespace {

constexpr uint8_t kNoteOffStatus = 0x80;
constexpr uint8_t kNoteOnStatus = 0x90;
constexpr uint8_t kControlChangeStatus = 0xB0;

// The controllers a machine's tracks follow.
constexpr uint8_t kModWheel = 1;
constexpr uint8_t kSustainPedal = 64;
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kResetAllControllers = 121;
constexpr uint8_t kAllNotesOff = 123;
constexpr uint8_t kPolyOn = 127;  // 124 to 127 switch modes and imply All Notes Off

MidiMessage Controller(uint8_t number, uint8_t value) {
    using Kind = MidiMessage::Kind;
    switch (number) {
        case kModWheel: return {Kind::kWheel, value};
        case kSustainPedal: return {value >= 64 ? Kind::kPedalDown : Kind::kPedalUp, 0};
        case kAllSoundOff: return {Kind::kAllSoundOff, 0};
        case kResetAllControllers: return {Kind::kResetControllers, 0};
        default:
            if (number >= kAllNotesOff && number <= kPolyOn) return {Kind::kAllNotesOff, 0};
            return {};
    }
}

}  // namespace

MidiMessage MidiMessage::Decode(const uint8_t* bytes, size_t size) {
    // The size test comes first so that no byte is read beyond a short message. A data byte with
    // its top bit set is really a status byte.
    if (size < 3 || ((bytes[1] | bytes[2]) & 0x80)) return {};
    const uint8_t data1 = bytes[1];
    const uint8_t data2 = bytes[2];
    switch (bytes[0] & 0xF0) {
        case kNoteOnStatus:
            // 90 3C 00 falls through and becomes kNoteOff for key 60.
            if (data2 > 0) return {Kind::kNoteOn, data1};
            [[fallthrough]];
        case kNoteOffStatus: return {Kind::kNoteOff, data1};
        case kControlChangeStatus: return Controller(data1, data2);
        default: return {};
    }
}

}  // namespace live
