// The computer keyboard as a piano, by key position (so any layout plays the same keys):
// the lower row from Z is one octave with the black keys on the row above it, the upper
// row from Q the next octave with its black keys on the digits. Up and down arrows move
// both an octave; Space is the sustain pedal; Escape sends All Notes Off.
const kLowerRow = ['KeyZ', 'KeyS', 'KeyX', 'KeyD', 'KeyC', 'KeyV', 'KeyG', 'KeyB', 'KeyH', 'KeyN',
                   'KeyJ', 'KeyM', 'Comma', 'KeyL', 'Period', 'Semicolon', 'Slash'];
const kUpperRow = ['KeyQ', 'Digit2', 'KeyW', 'Digit3', 'KeyE', 'KeyR', 'Digit5', 'KeyT', 'Digit6',
                   'KeyY', 'Digit7', 'KeyU', 'KeyI', 'Digit9', 'KeyO', 'Digit0', 'KeyP'];

export const kLowestOctave = 0;
export const kHighestOctave = 8;

// Semitones above the lower row's C for a key code, or null.
export function keySemitone(code) {
  const lower = kLowerRow.indexOf(code);
  if (lower >= 0) return lower;
  const upper = kUpperRow.indexOf(code);
  return upper >= 0 ? 12 + upper : null;
}

// The MIDI note of a key code with the lower row's C in octave (C4 = MIDI 60 in octave 4),
// or null.
export function keyNote(code, octave) {
  const semitone = keySemitone(code);
  if (semitone === null) return null;
  const note = 12 * (octave + 1) + semitone;
  return note <= 127 ? note : null;
}
