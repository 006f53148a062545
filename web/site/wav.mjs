// The float WAV file machine-host render writes, byte for byte: a RIFF header with the
// standard 18-byte format chunk of IEEE floats, the title (when the song has one) in a
// LIST INFO chunk after two bytes of JUNK, or without one a fact chunk and 22 bytes of
// PAD, then the interleaved 32-bit samples.
const kRate = 44100;

function chunkHeader(view, at, id, size) {
  for (let i = 0; i < 4; ++i) view.setUint8(at + i, id.charCodeAt(i));
  view.setUint32(at + 4, size, true);
  return at + 8;
}

// left and right: Float32Arrays of one length; title: the song's, or ''.
export function floatWav(left, right, title) {
  const frames = left.length;
  const name = new TextEncoder().encode(title);
  const nameSize = (name.length + 2) & ~1;  // NUL-terminated, to an even length
  const listSize = 4 + 8 + nameSize;
  const middle = title ? 8 + 2 + 8 + listSize : 8 + 4 + 8 + 22;  // JUNK, LIST; or fact, PAD
  const headerSize = 12 + 8 + 18 + middle + 8;
  const bytes = new ArrayBuffer(headerSize + frames * 8);
  const view = new DataView(bytes);
  let at = chunkHeader(view, 0, 'RIFF', bytes.byteLength - 8);
  for (let i = 0; i < 4; ++i) view.setUint8(at + i, 'WAVE'.charCodeAt(i));
  at = chunkHeader(view, at + 4, 'fmt ', 18);
  view.setUint16(at, 3, true);            // IEEE float
  view.setUint16(at + 2, 2, true);        // channels
  view.setUint32(at + 4, kRate, true);
  view.setUint32(at + 8, kRate * 8, true);
  view.setUint16(at + 12, 8, true);       // bytes a frame
  view.setUint16(at + 14, 32, true);      // bits a sample
  view.setUint16(at + 16, 0, true);       // no extension
  at += 18;
  if (title) {
    at = chunkHeader(view, at, 'JUNK', 2) + 2;
    at = chunkHeader(view, at, 'LIST', listSize);
    for (let i = 0; i < 4; ++i) view.setUint8(at + i, 'INFO'.charCodeAt(i));
    at = chunkHeader(view, at + 4, 'INAM', nameSize);
    new Uint8Array(bytes, at, name.length).set(name);
    at += nameSize;
  } else {
    at = chunkHeader(view, at, 'fact', 4);
    view.setUint32(at, frames, true);
    at = chunkHeader(view, at + 4, 'PAD ', 22) + 22;
  }
  at = chunkHeader(view, at, 'data', frames * 8);
  // The header's length need not be a multiple of four: the samples go in through bytes.
  const samples = new Float32Array(frames * 2);
  for (let i = 0; i < frames; ++i) {
    samples[2 * i] = left[i];
    samples[2 * i + 1] = right[i];
  }
  new Uint8Array(bytes, at).set(new Uint8Array(samples.buffer));
  return new Uint8Array(bytes);
}
