// The page in headless Chromium, as a person and a script use it: the demo song rendered
// in the page through an OfflineAudioContext and the audio worklet is machine-host
// render's float WAV to the byte; key presses play the notes the LV2 bundle plays for the
// same MIDI, to the sample; the page shows every control; and it needs no network.
//   node tests/web/page.test.mjs   (after the web preset's and the release build)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { serve } from '../../web/serve.mjs';
import { Browser } from './chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = process.env.VELVANE_SITE ?? path.join(root, 'build/web/site');
const machineHost = process.env.MACHINE_HOST ?? path.join(root, 'build/release/host/machine-host');
const lv2KeysRender = process.env.LV2_KEYS_RENDER ??
                      path.join(root, 'build/release/tests/web/lv2_keys_render');
const examples = process.env.VELVANE_EXAMPLES ?? path.join(root, 'examples');
const bundlePresets = process.env.VELVANE_LV2_PRESETS ??
                      path.join(root, 'build/release/lv2/Velvane.lv2/presets.ttl');
const output = process.env.WEB_TEST_OUTPUT ?? fs.mkdtempSync(path.join(os.tmpdir(), 'velvane-web-'));

if (!fs.existsSync(path.join(site, 'velvane.wasm'))) {
  console.log(`skipped: no page in ${site} (cmake --preset web && cmake --build --preset web)`);
  process.exit(77);
}

let server;
let origin;
before(async () => {
  server = await serve(site);
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

// A browser with one page at the site, run by use(page); the page's errors fail the test.
async function withPage(use, { width = 1280, height = 900, flags = [] } = {}) {
  const browser = await Browser.launch(flags);
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on((m) => {
      if (m.method === 'Runtime.exceptionThrown') errors.push(m.params.exceptionDetails.exception?.description);
    });
    await page.send('Runtime.enable');
    await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
    await use(page, async (build = null) => {
      await page.goto(`${origin}/${build ? `?module=${build}` : ''}`);
      await page.evaluate('window.velvane.ready');
      if (build) assert.equal(await page.evaluate('window.velvane.build'), build);
    });
    assert.deepEqual(errors, [], 'the page threw');
  } finally {
    await browser.close();
  }
}

// Bytes in the page as base64, and the samples of a render, interleaved, as the bytes of
// 32-bit floats (every bit kept: a -0 or a NaN would not survive JSON).
const kBytesBase64 = `((bytes) => {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
})`;
const kInterleavedBase64 = `(r) => {
  const both = new Float32Array(2 * r.left.length);
  for (let i = 0; i < r.left.length; ++i) { both[2 * i] = r.left[i]; both[2 * i + 1] = r.right[i]; }
  return ${kBytesBase64}(new Uint8Array(both.buffer));
}`;

function firstDifference(a, b) {
  const x = new Uint32Array(a.buffer, a.byteOffset, a.length >> 2);
  const y = new Uint32Array(b.buffer, b.byteOffset, b.length >> 2);
  for (let i = 0; i < Math.min(x.length, y.length); ++i) if (x[i] !== y[i]) return i;
  return x.length === y.length ? -1 : Math.min(x.length, y.length);
}

// Both builds of the module: the voices one by one, and in SIMD lanes.
const kBuilds = ['plain', 'simd'];

for (const build of kBuilds) test(`the demo song rendered in the page (${build} module) is machine-host render's float WAV, byte for byte`, async () => {
  const song = path.join(examples, 'demo.song');
  await withPage(async (page, load) => {
    await load(build);
    // A cut through the song, and the whole song with render's default tail.
    for (const seconds of [6.5, null]) {
      const wav = path.join(output, `demo-${seconds ?? 'whole'}-${build}.wav`);
      execFileSync(machineHost, ['render', song, '-o', wav,
                                 ...(seconds === null ? [] : ['--seconds', String(seconds)])]);
      const expected = fs.readFileSync(wav);
      const text = JSON.stringify(fs.readFileSync(song, 'utf8'));
      const base64 = await page.evaluate(`(async () => {
        const { floatWav } = await import('./wav.mjs');
        const r = await window.velvane.renderSong(${text}, { seconds: ${seconds} });
        const title = (await window.velvane.engine).song(${text}).info.title;
        return ${kBytesBase64}(floatWav(r.left, r.right, title));
      })()`);
      const actual = Buffer.from(base64, 'base64');
      assert.equal(actual.length, expected.length, `${seconds} s: the file's length`);
      assert.ok(actual.equals(expected), `${seconds} s: first different word at ${firstDifference(actual, expected)}`);
    }
    // A song the parser refuses: the promise rejects with machine-host's own message.
    for (const [name, text] of [
      ['range.song', 'machine a Velvane\n  Volume = 9999\nend\n'],
      ['library.song', 'machine x Nothing\nend\n'],
    ]) {
      const file = path.join(output, name);
      fs.writeFileSync(file, text);
      let hostMessage = '';
      try {
        execFileSync(machineHost, ['render', file, '-o', path.join(output, 'refused.wav')], { stdio: 'pipe' });
      } catch (error) {
        hostMessage = error.stderr.toString().trim();
      }
      const pageMessage = await page.evaluate(`window.velvane.renderSong(${JSON.stringify(text)}, { name: ${JSON.stringify(name)} })
        .then(() => 'rendered', (error) => error.message)`);
      if (name === 'library.song') {
        // The page has no plug-in folders: only the place of the fault and its start agree.
        assert.match(pageMessage, /^library\.song:1:11: error: /);
        assert.match(hostMessage, /:1:11: error: /);
      } else {
        assert.equal(pageMessage, hostMessage.replace(file, name));
      }
    }
  });
});

// A song of random settings, notes and commands for two synthesizers, one of them through
// the inverter, from seed: what the demo song leaves out, in both modules.
function randomSong(seed, descriptor) {
  let state = seed >>> 0;
  const next = (n) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return Math.floor((state / 2 ** 32) * n);
  };
  const commands = [0x01, 0x02, 0x04, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x11, 0x12];
  const hex = (v) => v.toString(16).toUpperCase().padStart(2, '0');
  const names = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
  const lines = [`tempo ${60 + next(200)}`, `rows-per-beat ${1 + next(8)}`,
                 `block-size ${[256, 97, 8192, 3, 64][next(5)]}`];
  const tracks = 1 + next(6);
  for (const [name, route] of [['a', '  to inv'], ['b', '']]) {
    lines.push(`machine ${name} Velvane`, `  tracks ${tracks}`);
    for (const p of descriptor.parameters) {
      if (next(3) === 0) lines.push(`  ${p.name} = ${p.min + next(p.max - p.min + 1)}`);
    }
    if (route) lines.push(route);
    lines.push('end');
  }
  lines.push('machine inv Ostrel', 'end');
  for (const name of ['a', 'b']) {
    lines.push(`pattern ${name}-p ${name} 24`);
    for (let row = 0; row < 24; ++row) {
      const cells = [];
      for (let t = 0; t < tracks; ++t) {
        const kind = next(6);
        const note = kind < 2 ? `${names[next(12)]}${1 + next(7)}` : kind === 2 ? 'off' : '...';
        const command = next(2) ? `${hex(commands[next(commands.length)])}${hex(next(256))}` : '....';
        cells.push(`${note} ${command}`);
      }
      lines.push(cells.join(' | '));
    }
    lines.push('end');
  }
  lines.push('order', '  a-p b-p', '  b-p', '  a-p', 'end');
  return lines.join('\n') + '\n';
}

for (const build of kBuilds) test(`random songs rendered in the page (${build} module) are machine-host render's float WAV, byte for byte`, async () => {
  await withPage(async (page, load) => {
    await load(build);
    const descriptor = await page.evaluate(`window.velvane.engine.then((e) => e.descriptor('Velvane'))`);
    for (let seed = 1; seed <= 8; ++seed) {
      const text = randomSong(seed, descriptor);
      const file = path.join(output, `random-${seed}.song`);
      fs.writeFileSync(file, text);
      const wav = path.join(output, `random-${seed}-${build}.wav`);
      execFileSync(machineHost, ['render', file, '-o', wav, '--seconds', '4'], { stdio: 'pipe' });
      const expected = fs.readFileSync(wav);
      const floats = new Float32Array(new Uint8Array(expected.subarray(expected.indexOf('data') + 8)).buffer);
      assert.ok(floats.some((v) => Math.abs(v) > 0.01), `seed ${seed}: the song sounds`);
      // The whole file, as Save WAV writes it: these songs have no title.
      const base64 = await page.evaluate(`(async () => {
        const { floatWav } = await import('./wav.mjs');
        const r = await window.velvane.renderSong(${JSON.stringify(text)}, { seconds: 4 });
        return ${kBytesBase64}(floatWav(r.left, r.right, ''));
      })()`);
      const actual = Buffer.from(base64, 'base64');
      assert.equal(actual.length, expected.length, `seed ${seed}`);
      assert.ok(actual.equals(expected), `seed ${seed}: first different word at ${firstDifference(actual, expected)}`);
    }
  });
});

// Key presses with the expected MIDI: two notes, one held by the pedal, an octave up, a
// chord, and All Notes Off for the chord.
const kPresses = [
  ['keyDown', 'KeyZ', 'z', [0x90, 48, 100]],
  ['keyDown', 'KeyE', 'e', [0x90, 64, 100]],
  ['keyDown', 'Space', ' ', [0xB0, 64, 127]],
  ['keyUp', 'KeyZ', 'z', [0x80, 48, 0]],
  ['keyUp', 'KeyE', 'e', [0x80, 64, 0]],
  ['keyUp', 'Space', ' ', [0xB0, 64, 0]],
  ['keyDown', 'ArrowUp', 'ArrowUp', null],
  ['keyDown', 'KeyQ', 'q', [0x90, 72, 100]],
  ['keyDown', 'Digit3', '3', [0x90, 75, 100]],
  ['keyDown', 'KeyT', 't', [0x90, 79, 100]],
  ['keyDown', 'Escape', 'Escape', [0x80, 72, 0]],
];

for (const build of kBuilds) test(`key presses play the same samples as the LV2 bundle for the same notes (${build} module)`, async () => {
  await withPage(async (page, load) => {
    await load(build);
    for (const [type, code, key] of kPresses) await page.key(type, code, key);
    const sent = await page.evaluate('window.velvane.sentMidi');
    const expected = kPresses.map((p) => p[3]).filter(Boolean);
    // Escape lets go of every held key, then sends All Notes Off.
    expected.push([0x80, 75, 0], [0x80, 79, 0], [0xB0, 123, 0]);
    assert.deepEqual(sent, expected);

    // The same messages at frames of a run, some inside a 256-sample block and some
    // inside a 128-frame quantum, some together.
    const frames = [0, 700, 9000, 20000, 20000, 33333, 44100, 44100, 50001, 60000, 60000, 60000, 60000];
    const events = sent.map((bytes, i) => ({ frame: frames[i], bytes }));
    const seconds = 2;
    const base64 = await page.evaluate(
      `window.velvane.renderLive(${JSON.stringify(events)}, { seconds: ${seconds} }).then(${kInterleavedBase64})`);
    const actual = new Float32Array(new Uint8Array(Buffer.from(base64, 'base64')).buffer);

    const eventsFile = path.join(output, 'keys.txt');
    fs.writeFileSync(eventsFile, events.map((e) => [e.frame, ...e.bytes].join(' ')).join('\n') + '\n');
    const rendered = path.join(output, `keys-lv2-${build}.f32`);
    execFileSync(lv2KeysRender, [eventsFile, String(seconds * 44100), rendered]);
    const lv2 = new Float32Array(new Uint8Array(fs.readFileSync(rendered)).buffer);

    assert.equal(actual.length, lv2.length);
    // The bundle writes a subnormal result as a zero of its sign; the page hands out the
    // machine's samples as render does. Every other sample must match in every bit.
    const a = new Uint32Array(actual.buffer);
    const b = new Uint32Array(lv2.buffer);
    let flushed = 0;
    let loud = 0;
    for (let i = 0; i < a.length; ++i) {
      if (Math.abs(actual[i]) > 0.01) ++loud;
      if (a[i] === b[i]) continue;
      const subnormal = (a[i] & 0x7F800000) === 0 && (b[i] & 0x7FFFFFFF) === 0 && (a[i] >>> 31) === (b[i] >>> 31);
      assert.ok(subnormal, `sample ${i >> 1} of channel ${i & 1}: page ${actual[i]}, bundle ${lv2[i]}`);
      ++flushed;
    }
    assert.ok(loud > 10000, `the notes sound (${loud} samples above 0.01)`);
    assert.ok(flushed < 100, `${flushed} subnormals`);
    console.log(`keys (${build}): ${a.length / 2} frames, ${loud} loud samples, ${flushed} subnormals the bundle wrote as zeros`);
  });
});

test('the page shows every parameter with its value text, the presets, the song and the output', async () => {
  await withPage(async (page, load) => {
    await load();
    // Sound on, a chord held, so that the scope and the meters show it.
    await page.evaluate(`document.getElementById('start').click()`);
    await page.evaluate(`new Promise((resolve) => {
      const on = () => document.getElementById('start').textContent === 'Sound on' ? resolve() : setTimeout(on, 50);
      on();
    })`);
    for (const code of ['KeyZ', 'KeyC', 'KeyB']) await page.key('keyDown', code, code.slice(3).toLowerCase());
    // The demo song plays along; its place in the order list shows.
    await page.evaluate(`document.getElementById('play').click()`);
    await page.evaluate('new Promise((r) => setTimeout(r, 800))');
    const shown = await page.evaluate(`(() => {
      const visible = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
      const descriptor = [...document.querySelectorAll('#controls label')].map((l) => l.textContent);
      return {
        labels: descriptor,
        sliders: [...document.querySelectorAll('#controls input[type=range]')].filter(visible).length,
        texts: [...document.querySelectorAll('#controls output')].map((o) => o.value),
        presets: [...document.querySelectorAll('#presets option')].map((o) => o.textContent),
        steps: document.querySelectorAll('#order span').length,
        scope: visible(document.getElementById('scope')),
        rate: document.getElementById('rate').textContent,
        place: document.getElementById('place').textContent,
        playing: document.querySelectorAll('#order span.now').length,
        status: document.getElementById('status').textContent,
        height: document.documentElement.scrollHeight,
      };
    })()`);
    const parameters = await page.evaluate(
      `window.velvane.engine.then((e) => e.descriptor('Velvane').parameters.map((p) => p.name))`);
    assert.deepEqual(shown.labels, parameters);
    assert.equal(shown.sliders, parameters.length);
    assert.ok(shown.texts.every((t) => t.length > 0), 'every parameter shows a value text');
    assert.ok(shown.texts.includes('Sawtooth'), 'the machine\'s own texts');
    // The presets as the bundle describes them: a label and every port's value, in
    // parameter order.
    const described = {};
    for (const block of fs.readFileSync(bundlePresets, 'utf8').split('a pset:Preset').slice(1)) {
      const label = JSON.parse(block.match(/rdfs:label ("(?:[^"\\]|\\.)*")/)[1]);
      described[label] = [...block.matchAll(/pset:value (-?[\d.]+)/g)].map((m) => Number(m[1]));
    }
    const read = Object.fromEntries(
      (await page.evaluate('window.velvane.presets')).map((p) => [p.label, p.values]));
    assert.deepEqual(read, described);
    assert.deepEqual(shown.presets.slice(1), Object.keys(described));
    assert.ok(shown.steps > 0 && shown.scope);
    assert.match(shown.rate, /44100 Hz/);
    // A song dropped on the page takes the player's place.
    const dropped = await page.evaluate(`(async () => {
      const data = new DataTransfer();
      data.items.add(new File(['title Dropped\\nmachine a Velvane\\nend\\npattern p a 4\\nC-4\\nend\\norder\\n  p\\n  p\\nend\\n'], 'dropped.song'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      await new Promise((r) => setTimeout(r, 200));
      return [document.getElementById('song-title').textContent, document.querySelectorAll('#order span').length];
    })()`);
    assert.match(dropped[0], /^Dropped: 125 BPM, 8 rows/);
    assert.equal(dropped[1], 2);
    await page.evaluate(`document.getElementById('examples').dispatchEvent(new Event('change'))`);
    await page.evaluate('new Promise((r) => setTimeout(r, 300))');
    assert.match(shown.place, /^Step 1, row \d+$/);
    assert.equal(shown.playing, 1);
    const level = await page.evaluate(`document.getElementById('db-left').textContent`);
    assert.ok(parseFloat(level) > -60, `the meter shows the chord: ${level}`);
    const file = path.join(output, 'page.png');
    await page.send('Emulation.setDeviceMetricsOverride',
                    { width: 1280, height: shown.height, deviceScaleFactor: 1, mobile: false });
    await page.screenshot(file);
    const png = fs.readFileSync(file);
    assert.equal(png.readUInt32BE(16), 1280, 'screenshot width');
    assert.ok(png.length > 50000, `a screenshot of ${png.length} bytes shows more than an empty page`);
    console.log(`screenshot: ${file}`);
  });
});

test('the page loads and plays with every request outside its own origin refused', async () => {
  await withPage(async (page, load) => {
    const outside = [];
    const inside = [];
    await page.send('Fetch.enable', { patterns: [{ urlPattern: '*' }] });
    page.on((m) => {
      if (m.method !== 'Fetch.requestPaused') return;
      const { requestId, request } = m.params;
      if (request.url.startsWith(`${origin}/`)) {
        inside.push(request.url);
        page.send('Fetch.continueRequest', { requestId });
      } else {
        outside.push(request.url);
        page.send('Fetch.failRequest', { requestId, errorReason: 'InternetDisconnected' });
      }
    });
    await load();
    const songText = JSON.stringify(fs.readFileSync(path.join(examples, 'demo.song'), 'utf8'));
    const peak = await page.evaluate(`window.velvane.renderSong(${songText}, { seconds: 1 })
      .then((r) => r.left.reduce((m, v) => Math.max(m, Math.abs(v)), 0))`);
    assert.deepEqual(outside, []);
    // Chromium has SIMD: the page takes the lanes' module by itself.
    assert.equal(await page.evaluate('window.velvane.build'), 'simd');
    assert.ok(inside.some((u) => u.endsWith('/velvane-simd.wasm')));
    assert.ok(peak > 0.01, `the song sounds (peak ${peak})`);
  }, {
    // No name resolves, and every address but the loopback goes to a proxy nobody serves.
    flags: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
            '--proxy-server=http://127.0.0.1:9', '--proxy-bypass-list=127.0.0.1'],
  });
});
