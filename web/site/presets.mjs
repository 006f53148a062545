// The LV2 bundle's factory presets (velvane_presets.txt) as the bundle reads them: a
// preset starts at the bundle's port defaults, "from machine defaults" at the live
// drivers' start values, and "NAME = VALUE" sets a parameter by its exact name to a whole number or to
// the value whose text the machine shows as VALUE.

// engine: an Engine; machine: a machine of library for its value texts; descriptor: its.
export function readPresets(text, engine, machine, descriptor, library) {
  const ports = descriptor.parameters.map((_, i) => engine.bundleDefault(library, i));
  const starts = descriptor.parameters.map((_, i) => engine.liveDefault(library, i));
  const presets = [];
  let open = null;
  for (const raw of text.split('\n')) {
    const line = raw.replace(/#.*/, '').trim();
    if (!line) continue;
    if (line.startsWith('preset ')) {
      open = { label: line.slice(7).trim(), values: [...ports] };
      presets.push(open);
    } else if (line === 'from machine defaults') {
      open.values = [...starts];
    } else if (line === 'end') {
      open = null;
    } else if (open) {
      const equals = line.indexOf('=');
      const name = line.slice(0, equals).trim();
      const value = line.slice(equals + 1).trim();
      const index = descriptor.parameters.findIndex((p) => p.name === name);
      if (index < 0) throw new Error(`preset ${open.label}: no parameter ${name}`);
      const p = descriptor.parameters[index];
      let number = null;
      for (let v = p.min; v <= p.max && number === null; ++v) {
        if (machine.valueText(index, v) === value) number = v;
      }
      if (number === null && /^-?\d+$/.test(value)) number = Number(value);
      if (number === null || number < p.min || number > p.max) {
        throw new Error(`preset ${open.label}: no value ${value} for ${name}`);
      }
      open.values[index] = number;
    }
  }
  return presets;
}
