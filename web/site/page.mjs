// The page: Velvane played from the computer keyboard, a MIDI keyboard or the song
// player, with its parameters, the bundle's presets and a view of the output. All sound
// is made by the module in the audio worklet at 44100 Hz; this thread only steers it.
import { hasSimd, instantiate, kModuleFiles } from './engine.mjs';
import { keyNote, kLowestOctave, kHighestOctave } from './keyboard.mjs';
import { readPresets } from './presets.mjs';
import { floatWav } from './wav.mjs';

const kRate = 44100;
const kLibrary = 'Velvane';
const $ = (id) => document.getElementById(id);

// The module's SIMD build where the browser has SIMD, else the plain one; ?module=plain
// or ?module=simd chooses. Compiled once; this thread's instance answers descriptors and
// value texts.
const build = new URLSearchParams(location.search).get('module') ?? (hasSimd() ? 'simd' : 'plain');
const wasmModule = WebAssembly.compileStreaming(fetch(kModuleFiles[build]));
const engine = wasmModule.then((compiled) => instantiate(compiled, build));

// A worklet node of the processor in worklet.mjs, on context, once its module runs.
async function velvaneNode(context) {
  await context.audioWorklet.addModule('worklet.mjs');
  const node = new AudioWorkletNode(context, 'velvane', {
    numberOfInputs: 0,
    outputChannelCount: [2],
    processorOptions: { wasmModule: await wasmModule, build },
  });
  const ready = await nextMessage(node, (m) => m.type === 'ready' || m.type === 'error');
  if (ready.type === 'error') throw new Error(ready.message);
  return node;
}

function nextMessage(node, wanted) {
  return new Promise((resolve) => {
    const listener = (event) => {
      if (!wanted(event.data)) return;
      node.port.removeEventListener('message', listener);
      resolve(event.data);
    };
    node.port.addEventListener('message', listener);
    node.port.start();
  });
}

// Samples of a song as machine-host render --seconds S plays it (S * 44100 rounded), or
// the song and its two-second tail.
function totalSamplesFor(seconds) {
  return seconds === undefined || seconds === null ? null : Math.round(seconds * kRate);
}

// Renders through an OfflineAudioContext and the worklet, as the page plays.
async function renderOffline(frames, prepare) {
  if (frames === 0) return { sampleRate: kRate, left: new Float32Array(0), right: new Float32Array(0) };
  const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: kRate });
  const node = await velvaneNode(context);
  await prepare(node);
  node.connect(context.destination);
  const buffer = await context.startRendering();
  return { sampleRate: kRate, left: buffer.getChannelData(0), right: buffer.getChannelData(1) };
}

// The song in songText rendered as machine-host render writes it as a float WAV; a fault
// is told of a file called name.
async function renderSong(songText, { seconds, name = 'song' } = {}) {
  const totalSamples = totalSamplesFor(seconds);
  const probe = (await engine).song(songText, totalSamples, name);
  const frames = probe.totalSamples;
  probe.close();
  return renderOffline(frames, async (node) => {
    node.port.postMessage({ type: 'song', text: songText, totalSamples });
    await nextMessage(node, (m) => m.type === 'song');
  });
}

// Velvane played live from MIDI messages [{frame, bytes}] for seconds, as the keyboard
// and MIDI input play it.
async function renderLive(events, { seconds }) {
  return renderOffline(Math.round(seconds * kRate), async (node) => {
    node.port.postMessage({ type: 'schedule', events });
    await nextMessage(node, (m) => m.type === 'scheduled');
  });
}

// What the page has sent the machine from its keyboards, the latest last.
const sentMidi = [];

const state = { context: null, node: null, analyser: null, octave: 3, pedal: false,
                songText: null, songName: null, held: new Map() };

function send(bytes) {
  sentMidi.push([...bytes]);
  if (sentMidi.length > 1000) sentMidi.shift();
  state.node?.port.postMessage({ type: 'midi', bytes });
}

function status(text) {
  $('status').textContent = text;
}

// ---- sound ---------------------------------------------------------------------------

async function startSound() {
  if (state.context) return state.context.resume();
  let context;
  try {
    context = new AudioContext({ sampleRate: kRate, latencyHint: 'interactive' });
  } catch (error) {
    status(`This browser cannot run audio at ${kRate} Hz: ${error.message}`);
    return;
  }
  state.context = context;
  state.node = await velvaneNode(context);
  state.analyser = new AnalyserNode(context, { fftSize: 2048 });
  state.splitter = new ChannelSplitterNode(context, { numberOfOutputs: 2 });
  state.meters = [new AnalyserNode(context, { fftSize: 1024 }), new AnalyserNode(context, { fftSize: 1024 })];
  state.node.connect(context.destination);
  state.node.connect(state.analyser);
  state.node.connect(state.splitter);
  state.splitter.connect(state.meters[0], 0);
  state.splitter.connect(state.meters[1], 1);
  state.node.port.onmessage = (event) => fromWorklet(event.data);
  await context.resume();
  showRate(context);
  for (const [index, value] of currentValues()) state.node.port.postMessage({ type: 'parameter', index, value });
  $('start').textContent = 'Sound on';
  status('Play the keyboard, a MIDI keyboard or a song.');
  requestAnimationFrame(draw);
}

// Whether the device runs at the machines' rate, or the browser converts.
function showRate(context) {
  const probe = new AudioContext();
  const deviceRate = probe.sampleRate;
  probe.close();
  const voices = build === 'simd' ? 'voices in SIMD lanes' : 'voices one by one';
  $('rate').textContent = (deviceRate === context.sampleRate
    ? `Sound at ${context.sampleRate} Hz, the machines' own rate`
    : `Sound made at ${context.sampleRate} Hz; the output runs at ${deviceRate} Hz and the browser converts`) +
    ` (${voices}).`;
}

function fromWorklet(message) {
  switch (message.type) {
    case 'place': showPlace(message.place); break;
    case 'song-ended': $('place').textContent = 'Ended.'; markStep(-1); break;
    case 'song-error': showSongError(message.message); break;
  }
}

// ---- songs ---------------------------------------------------------------------------

async function loadExamples() {
  const names = await (await fetch('examples/examples.json')).json();
  for (const name of names) $('examples').add(new Option(name, name));
  $('examples').value = names.includes('demo.song') ? 'demo.song' : names[0];
  $('examples').onchange = () => {
    $('examples').blur();  // the keys play again
    chooseExample();
  };
  await chooseExample();
}

async function chooseExample() {
  const name = $('examples').value;
  useSong(name, await (await fetch(`examples/${name}`)).text());
}

function showSongError(message) {
  $('song-error').hidden = false;
  $('song-error').textContent = message;
}

async function useSong(name, text) {
  state.songName = name;
  state.songText = text;
  $('song-error').hidden = true;
  $('order').replaceChildren();
  try {
    const song = (await engine).song(text, null, name);
    $('song-title').textContent = `${song.info.title || name}: ${song.info.beatsPerMinute} BPM, ` +
      `${song.info.lengthRows} rows, ${(song.totalSamples / kRate).toFixed(1)} s with the tail`;
    song.info.steps.forEach((patterns, step) => {
      const entry = document.createElement('span');
      entry.textContent = `${step + 1}: ${patterns.join(' ')}`;
      $('order').append(entry);
    });
    song.close();
  } catch (error) {
    $('song-title').textContent = name;
    showSongError(error.message);
  }
}

function markStep(step) {
  [...$('order').children].forEach((entry, i) => entry.classList.toggle('now', i === step));
}

function showPlace(place) {
  markStep(place.step);
  $('place').textContent = place.step < 0 ? 'Tail' :
    `Step ${place.step + 1}${place.pass > 0 ? ` (pass ${place.pass + 1})` : ''}, row ${place.rowInStep}`;
}

async function playSong() {
  await startSound();
  if (state.songText) {
    state.node.port.postMessage({ type: 'song', text: state.songText, name: state.songName });
  }
}

async function saveSong() {
  if (!state.songText) return;
  status('Rendering…');
  const { left, right } = await renderSong(state.songText);
  const title = (await engine).song(state.songText);
  const bytes = floatWav(left, right, title.info.title);
  title.close();
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
  link.download = state.songName.replace(/\.song$/, '') + '.wav';
  link.click();
  status(`Saved ${link.download}: the same file machine-host render writes.`);
}

function acceptDrops() {
  const zone = document.body;
  zone.addEventListener('dragover', (event) => { event.preventDefault(); $('drop').classList.add('over'); });
  zone.addEventListener('dragleave', () => $('drop').classList.remove('over'));
  zone.addEventListener('drop', async (event) => {
    event.preventDefault();
    $('drop').classList.remove('over');
    const file = event.dataTransfer.files[0];
    if (file) useSong(file.name, await file.text());
  });
}

// ---- playing -------------------------------------------------------------------------

function noteOn(code, note) {
  if (state.held.has(code)) return;
  state.held.set(code, note);
  send([0x90, note, 100]);
  pianoKey(note, true);
}

function noteOff(code) {
  const note = state.held.get(code);
  if (note === undefined) return;
  state.held.delete(code);
  send([0x80, note, 0]);
  pianoKey(note, false);
}

function setPedal(down) {
  if (state.pedal === down) return;
  state.pedal = down;
  send([0xB0, 64, down ? 127 : 0]);
  $('pedal').textContent = down ? 'down' : 'up';
}

function allNotesOff() {
  for (const code of [...state.held.keys()]) noteOff(code);
  send([0xB0, 123, 0]);
}

function setOctave(octave) {
  state.octave = Math.min(kHighestOctave, Math.max(kLowestOctave, octave));
  $('octave').textContent = state.octave;
  drawPiano();
}

function onKey(event, down) {
  if (event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement) return;
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const note = keyNote(event.code, state.octave);
  if (note !== null) {
    event.preventDefault();
    if (event.repeat) return;
    down ? noteOn(event.code, note) : noteOff(event.code);
  } else if (event.code === 'Space') {
    event.preventDefault();
    setPedal(down);
  } else if (down && event.code === 'Escape') {
    allNotesOff();
  } else if (down && event.code === 'ArrowUp') {
    event.preventDefault();
    setOctave(state.octave + 1);
  } else if (down && event.code === 'ArrowDown') {
    event.preventDefault();
    setOctave(state.octave - 1);
  }
}

function drawPiano() {
  const piano = $('piano');
  piano.replaceChildren();
  const first = 12 * (state.octave + 1);
  for (let note = first; note < first + 29; ++note) {
    const key = document.createElement('div');
    key.dataset.note = note;
    if ([1, 3, 6, 8, 10].includes(note % 12)) key.className = 'black';
    piano.append(key);
  }
}

function pianoKey(note, down) {
  $('piano').querySelector(`[data-note="${note}"]`)?.classList.toggle('down', down);
}

async function listenToMidi() {
  if (!navigator.requestMIDIAccess) {
    $('midi-status').textContent = 'No Web MIDI in this browser.';
    return;
  }
  try {
    const access = await navigator.requestMIDIAccess();
    const attach = () => {
      const names = [];
      for (const input of access.inputs.values()) {
        input.onmidimessage = (event) => {
          const bytes = [...event.data];
          if (bytes[0] >= 0x80 && bytes[0] < 0xF0) send(bytes);
        };
        names.push(input.name);
      }
      $('midi-status').textContent = names.length ? `MIDI: ${names.join(', ')}` : 'MIDI: no input.';
    };
    access.onstatechange = attach;
    attach();
  } catch (error) {
    $('midi-status').textContent = `MIDI not allowed: ${error.message}`;
  }
}

// ---- controls ------------------------------------------------------------------------

let descriptor;
let textMachine;  // this thread's machine, asked for value texts
const inputs = [];

function currentValues() {
  return inputs.map((input, index) => [index, Number(input.value)]);
}

function setParameter(index, value, send = true) {
  inputs[index].value = value;
  inputs[index].nextElementSibling.value = textMachine.valueText(index, value) ?? String(value);
  if (send) state.node?.port.postMessage({ type: 'parameter', index, value });
}

async function buildControls() {
  const e = await engine;
  descriptor = e.descriptor(kLibrary);
  textMachine = e.machine(kLibrary);
  const controls = $('controls');
  descriptor.parameters.forEach((parameter, index) => {
    const label = document.createElement('label');
    label.textContent = parameter.name;
    label.htmlFor = `p${index}`;
    label.title = parameter.description;
    const input = document.createElement('input');
    Object.assign(input, { type: 'range', id: `p${index}`, min: parameter.min, max: parameter.max, step: 1 });
    input.oninput = () => setParameter(index, Number(input.value));
    const output = document.createElement('output');
    output.htmlFor = input.id;
    controls.append(label, input, output);
    inputs.push(input);
    setParameter(index, e.bundleDefault(kLibrary, index), false);
  });
  const presets = readPresets(await (await fetch('velvane_presets.txt')).text(), e, textMachine,
                              descriptor, kLibrary);
  $('presets').add(new Option('(the bundle\'s start)', ''));
  for (const preset of presets) $('presets').add(new Option(preset.label, preset.label));
  $('presets').onchange = () => {
    const chosen = presets.find((p) => p.label === $('presets').value);
    const values = chosen ? chosen.values : descriptor.parameters.map((_, i) => e.bundleDefault(kLibrary, i));
    values.forEach((value, index) => setParameter(index, value));
    $('presets').blur();  // the keys play again
  };
  return presets;
}

// ---- output view ---------------------------------------------------------------------

function decibels(peak) {
  return peak > 0 ? `${(20 * Math.log10(peak)).toFixed(1)} dB` : '-∞ dB';
}

function draw() {
  const canvas = $('scope');
  const g = canvas.getContext('2d');
  const samples = new Float32Array(state.analyser.fftSize);
  state.analyser.getFloatTimeDomainData(samples);
  g.fillStyle = '#1d1f24';
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.strokeStyle = '#b48cf0';
  g.beginPath();
  // From a rising zero crossing, so that a steady tone stands still.
  let start = 0;
  while (start < samples.length / 2 && !(samples[start] <= 0 && samples[start + 1] > 0)) ++start;
  for (let x = 0; x < canvas.width; ++x) {
    const y = canvas.height / 2 * (1 - samples[start + x]);
    x === 0 ? g.moveTo(x, y) : g.lineTo(x, y);
  }
  g.stroke();
  state.meters.forEach((meter, channel) => {
    const buffer = new Float32Array(meter.fftSize);
    meter.getFloatTimeDomainData(buffer);
    const peak = buffer.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    const side = channel === 0 ? 'left' : 'right';
    $(`meter-${side}`).style.width = `${Math.min(100, Math.max(0, 100 + 20 * Math.log10(peak || 1e-9) * 100 / 60))}%`;
    $(`db-${side}`).textContent = decibels(peak);
  });
  requestAnimationFrame(draw);
}

// ---- the page ------------------------------------------------------------------------

// Voice-samples a second of this browser's module: voices notes held on one machine,
// rendered for blocks 256-sample calls. Returns nanoseconds per voice-sample.
async function measure({ voices = 32, blocks = 2000 } = {}) {
  const e = await engine;
  const machine = e.machine(kLibrary);
  // Held at full sustain, so that every voice sounds throughout.
  const sustain = e.descriptor(kLibrary).parameters.findIndex((p) => p.name === 'VCA Sustain');
  machine.parameter(sustain, e.descriptor(kLibrary).parameters[sustain].max);
  for (let track = 0; track < voices; ++track) machine.row(track, 30 + track);
  machine.render(32);
  const start = performance.now();
  for (let i = 0; i < blocks; ++i) machine.render(32);
  const elapsed = performance.now() - start;
  machine.close();
  return (elapsed * 1e6) / (blocks * 256 * voices);
}

window.velvane = { renderSong, renderLive, keyNote, sentMidi, measure, engine, build, ready: null };

window.velvane.ready = (async () => {
  $('start').onclick = () => startSound();
  $('play').onclick = () => playSong();
  $('stop').onclick = () => state.node?.port.postMessage({ type: 'stop-song' });
  $('save').onclick = () => saveSong();
  $('notes-off').onclick = () => allNotesOff();
  window.addEventListener('keydown', (event) => onKey(event, true));
  window.addEventListener('keyup', (event) => onKey(event, false));
  acceptDrops();
  drawPiano();
  const [presets] = await Promise.all([buildControls(), loadExamples()]);
  window.velvane.presets = presets;
  listenToMidi();
})();
