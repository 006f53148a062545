// The page's audio: one processor that plays a song through the host's sequencer and the
// keyboard through the live library, both inside the module at 44100 Hz. Every Render
// call is the host's own length (the sequencer's blocks, the live stream's 256 samples);
// the browser's 128-frame quanta are handed out from what those calls made.
import { instantiate } from './engine.mjs';

const kQuantum = 128;

class VelvaneProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.frame = 0;        // frames handed out so far
    this.song = null;      // the song player, while a song plays
    this.pending = [];     // [left, right, offset] stretches of the song not yet handed out
    this.live = null;
    this.liveHeard = false;  // whether the keyboard has played since the start
    this.schedule = [];    // MIDI messages at frames of the whole run, in frame order
    this.reportEvery = 4410;
    this.port.onmessage = (event) => this.receive(event.data);
    const { wasmModule, build } = options.processorOptions;
    instantiate(wasmModule, build).then((engine) => {
      this.engine = engine;
      this.live = engine.live('Velvane');
      this.port.postMessage({ type: 'ready', latency: this.live.latency });
    }, (error) => this.port.postMessage({ type: 'error', message: String(error) }));
  }

  receive(message) {
    switch (message.type) {
      case 'song':
        this.stopSong();
        try {
          this.song = this.engine.song(message.text, message.totalSamples ?? null, message.name);
          this.port.postMessage({ type: 'song', info: this.song.info,
                                  totalSamples: this.song.totalSamples });
        } catch (error) {
          this.port.postMessage({ type: 'song-error', message: error.message });
        }
        break;
      case 'stop-song':
        this.stopSong();
        this.port.postMessage({ type: 'song-ended' });
        break;
      case 'midi':
        // At the next quantum.
        this.schedule.push({ frame: this.frame, bytes: message.bytes });
        this.liveHeard = true;
        break;
      case 'schedule':
        // Messages at frames of the whole run, in frame order, all known before the run
        // starts (an offline render), which waits for the answer.
        this.schedule.push(...message.events);
        this.liveHeard = true;
        this.port.postMessage({ type: 'scheduled' });
        break;
      case 'parameter':
        this.live.parameter(message.index, message.value);
        break;
    }
  }

  stopSong() {
    if (this.song) this.song.close();
    this.song = null;
    this.pending = [];
  }

  // The song's next count frames into left and right from offset 0; false once it has
  // ended (the rest stays silent).
  songInto(left, right, count) {
    let done = 0;
    while (done < count) {
      if (this.pending.length === 0) {
        const [l, r] = this.song.render();
        if (l.length === 0) return false;
        this.pending.push([l, r, 0]);
      }
      const head = this.pending[0];
      const take = Math.min(count - done, head[0].length - head[2]);
      left.set(head[0].subarray(head[2], head[2] + take), done);
      right.set(head[1].subarray(head[2], head[2] + take), done);
      head[2] += take;
      done += take;
      if (head[2] === head[0].length) this.pending.shift();
    }
    return true;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] ?? out[0];
    if (!this.engine) return true;
    const count = left.length;
    if (this.song && !this.songInto(left, right, count)) {
      this.stopSong();
      this.port.postMessage({ type: 'song-ended' });
    }
    if (this.liveHeard) {
      const end = this.frame + count;
      while (this.schedule.length > 0 && this.schedule[0].frame < end) {
        const { frame, bytes } = this.schedule.shift();
        this.live.midi(bytes, Math.max(0, frame - this.frame));
      }
      const [l, r] = this.live.render(count);
      if (this.song) {
        for (let i = 0; i < count; ++i) {
          left[i] += l[i];
          right[i] += r[i];
        }
      } else {
        left.set(l);
        right.set(r);
      }
    }
    this.frame += count;
    if (this.song && this.frame % this.reportEvery < count) {
      this.port.postMessage({ type: 'place', place: this.song.place(),
                              position: this.song.position() });
    }
    return true;
  }
}

if (kQuantum !== 128) throw new Error('unreachable');
registerProcessor('velvane', VelvaneProcessor);
