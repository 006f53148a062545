// How MIDI notes become the synthesizer's notes, and the fine-tune that puts them at
// concert pitch.
//
// The synthesizer plays machine note n on oscillator 1 at
//     44100 / 2048 * 2^((n - 18 + finetune * 0.0038962) / 12) Hz
// (2048-entry tables at 44100 samples per second; "Finetune" in steps of 0.0038962
// semitones), and its default oscillator 2 sits 27 of its own fine-tune steps (0.105
// semitones) above oscillator 1. MIDI note m is played as machine note m + 1, and a
// "Finetune" of 47 centres the two oscillators on concert pitch: MIDI 69 plays
// oscillator 1 at 438.70 Hz and oscillator 2 at 441.37 Hz, whose geometric mean lies
// 0.13 cents above 440 Hz. Nothing of the synthesizer's arithmetic is touched: these are
// its own notes and its own parameter.
#pragma once

#include <cstdint>

#include "interface/plugin_descriptor.h"

namespace live {

// Machine note = MIDI note + kMidiNoteOffset.
inline constexpr int32_t kMidiNoteOffset = 1;
// Machine notes 0 to 119 are pitches; 120 is the release note.
inline constexpr int32_t kMachineNoteCount = 120;
// The release note of a pattern row, and the value of a row that carries no note.
inline constexpr int32_t kReleaseNote = 120;
inline constexpr int32_t kNoNote = 255;

// The parameter whose default a live driver replaces, and the value it replaces it with.
inline constexpr const char* kFinetuneParameterName = "Finetune";
inline constexpr int32_t kConcertFinetune = 47;

// The machine note for a MIDI note, or -1 for MIDI notes beyond the machine's range
// (118 is the highest that plays).
int32_t MachineNote(int32_t midiNote);

// The index of the parameter with this exact name, or -1.
int32_t FindParameter(const machines::PluginDescriptor& descriptor, const char* name);

// The value a live driver starts parameter index with: the descriptor's default, except
// for the concert-pitch fine-tune of a generator that has a "Finetune" parameter.
int32_t LiveDefault(const machines::PluginDescriptor& descriptor, int32_t index);

}  // namespace live
