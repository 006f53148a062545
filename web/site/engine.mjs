// The module's C functions for script: both machines, the song player and the live
// player, over one instance of velvane.wasm. Used alike by the page, its audio worklet
// and the tests; the instance lives on the thread that made it.
import createPlain from './velvane.mjs';
import createSimd from './velvane-simd.mjs';

// The length of every Render call the page makes: two of the browser's 128-frame quanta.
// Glide, vibrato and slides move once per call, so this is what keeps the sound the
// host's.
export const kBlock = 256;
// The largest block size a song may set.
const kLargestBlock = 8192;

// The two builds of the module: the voices one by one, or also in WebAssembly's SIMD
// lanes. Both give the same samples.
export const kModuleFiles = { plain: 'velvane.wasm', simd: 'velvane-simd.wasm' };
const kFactories = { plain: createPlain, simd: createSimd };

// Whether this browser runs WebAssembly's 128-bit SIMD (a module of one i8x16.popcnt).
export function hasSimd() {
  return WebAssembly.validate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1,
    123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]));
}

// An instance of the module build (a key of kModuleFiles) compiled as wasmModule (a
// WebAssembly.Module).
export async function instantiate(wasmModule, build) {
  const module = await kFactories[build]({
    instantiateWasm(imports, done) {
      const instance = new WebAssembly.Instance(wasmModule, imports);
      done(instance, wasmModule);
      return instance.exports;
    },
    // The module is in hand: nothing to locate (and an audio worklet has no URL to do it).
    locateFile: (name) => name,
    print() {},
    printErr() {},
  });
  return new Engine(module, build);
}

export class Engine {
  constructor(module, build) {
    this.m = module;
    this.build = build;
    this.sampleRate = module._page_sample_rate();
    // Two channels of one block for every renderer on this instance: room for the
    // largest block size a song may set.
    this.left = module._malloc(4 * kLargestBlock);
    this.right = module._malloc(4 * kLargestBlock);
  }

  // A NUL-terminated copy of text in the module's memory, for the duration of use().
  withText(text, use) {
    const size = this.m.lengthBytesUTF8(text) + 1;
    const pointer = this.m._malloc(size);
    this.m.stringToUTF8(text, pointer, size);
    try {
      return use(pointer);
    } finally {
      this.m._free(pointer);
    }
  }

  text(pointer) {
    return pointer ? this.m.UTF8ToString(pointer) : null;
  }

  lastError() {
    return this.text(this.m._page_last_error());
  }

  descriptor(library) {
    const json = this.withText(library, (name) => this.text(this.m._page_descriptor(name)));
    return json ? JSON.parse(json) : null;
  }

  // The value parameter index of library starts with in the LV2 bundle and the page's
  // live player (the playable patch).
  bundleDefault(library, index) {
    return this.withText(library, (name) => this.m._page_start_value(name, index, true));
  }

  // The value the live drivers start it with: a preset's "from machine defaults".
  liveDefault(library, index) {
    return this.withText(library, (name) => this.m._page_start_value(name, index, false));
  }

  // count samples of both channels just written to the block buffers.
  take(count) {
    const heap = this.m.HEAPF32;
    return [
      heap.slice(this.left >> 2, (this.left >> 2) + count),
      heap.slice(this.right >> 2, (this.right >> 2) + count),
    ];
  }

  // A machine of library driven through its operation table.
  machine(library) {
    const pointer = this.withText(library, (name) => this.m._machine_create(name));
    if (!pointer) throw new Error(`no machine library ${library} in the page`);
    return new MachineHandle(this, pointer);
  }

  // The song in text ready to play: totalSamples samples, or (when null) the song and a
  // two-second tail, as machine-host render plays it. Throws the parser's message, which
  // calls the song name.
  song(text, totalSamples = null, name = 'song') {
    const pointer = this.withText(text, (t) => this.withText(name, (n) => this.m._song_open(t, n, totalSamples ?? -1)));
    if (!pointer) throw new Error(this.lastError());
    return new SongHandle(this, pointer);
  }

  // A generator of library played live at 44.1 kHz from MIDI messages.
  live(library) {
    const pointer = this.withText(library, (name) => this.m._live_open(name));
    if (!pointer) throw new Error(this.lastError());
    return new LiveHandle(this, pointer);
  }
}

class MachineHandle {
  constructor(engine, pointer) {
    this.e = engine;
    this.p = pointer;
  }
  parameter(index, value) {
    this.e.m._machine_parameter(this.p, index, value);
  }
  row(track, note, command = 0, value = 0) {
    this.e.m._machine_row(this.p, track, note, command, value);
  }
  valueText(index, value) {
    return this.e.text(this.e.m._machine_value_text(this.p, index, value));
  }
  stopAll() {
    this.e.m._machine_stop_all(this.p);
  }
  // One block in the host's scale, from silence for a generator.
  render(trackCount = 32, count = kBlock) {
    const heap = this.e.m.HEAPF32;
    heap.fill(0, this.e.left >> 2, (this.e.left >> 2) + count);
    heap.fill(0, this.e.right >> 2, (this.e.right >> 2) + count);
    this.e.m._machine_render(this.p, this.e.left, this.e.right, count, trackCount);
    return this.e.take(count);
  }
  close() {
    this.e.m._machine_destroy(this.p);
  }
}

class SongHandle {
  constructor(engine, pointer) {
    this.e = engine;
    this.p = pointer;
    this.totalSamples = engine.m._song_total_samples(pointer);
    this.info = JSON.parse(engine.text(engine.m._song_info(pointer)));
  }
  // The next stretch at full scale, [left, right], empty at the end.
  render() {
    return this.e.take(this.e.m._song_render(this.p, this.e.left, this.e.right));
  }
  position() {
    return this.e.m._song_position(this.p);
  }
  place() {
    return JSON.parse(this.e.text(this.e.m._song_place(this.p)));
  }
  close() {
    this.e.m._song_close(this.p);
  }
}

class LiveHandle {
  constructor(engine, pointer) {
    this.e = engine;
    this.p = pointer;
    this.latency = engine.m._live_latency(pointer);
  }
  // bytes: one MIDI message, at frame offset of the next render.
  midi(bytes, offset = 0) {
    return this.e.m._live_midi(this.p, offset, bytes.length, bytes[0] ?? 0, bytes[1] ?? 0,
                               bytes[2] ?? 0);
  }
  parameter(index, value, offset = 0) {
    return this.e.m._live_parameter(this.p, offset, index, value);
  }
  render(count) {
    this.e.m._live_render(this.p, this.e.left, this.e.right, count);
    return this.e.take(count);
  }
  trackNote(track) {
    return this.e.m._live_track_note(this.p, track);
  }
  close() {
    this.e.m._live_close(this.p);
  }
}
