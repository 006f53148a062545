"""Plays every scenario on the built library (through render_scenarios) and on the
Python model, and requires the two outputs to be identical to the bit.

Usage: compare_renders.py RUNNER LIBRARY SCENARIOS [NAME...]

With names, only those scenarios are compared. For each scenario that differs, the
first differing sample is reported with the model's value and the library's.
"""

import concurrent.futures
import os
import struct
import subprocess
import sys
import tempfile

import scenario_player


def render_calls(operations):
    """The (sampleCount) of every Render call of a scenario, in order."""
    for operation in operations:
        if operation[0] == "render":
            for _ in range(operation[3]):
                yield max(operation[1], 0)


def first_difference(operations, expected, got):
    """Describes the first differing sample of one scenario's output."""
    position = 0
    for call, samples in enumerate(render_calls(operations)):
        for channel in ("left", "right"):
            size = samples * 4
            want = expected[position:position + size]
            have = got[position:position + size]
            if want != have:
                for i in range(samples):
                    w = want[4 * i:4 * i + 4]
                    h = have[4 * i:4 * i + 4]
                    if w != h:
                        if len(h) < 4:
                            return f"render call {call} {channel}[{i}]: library output ends"
                        wv, hv = struct.unpack("<f", w)[0], struct.unpack("<f", h)[0]
                        return (f"render call {call} (sample {i} of {samples}) {channel}: "
                                f"model {wv!r} (0x{w[::-1].hex()}), "
                                f"library {hv!r} (0x{h[::-1].hex()})")
            position += size
    return "library output is longer than the model's"


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    runner, library, scenario_path = sys.argv[1:4]
    wanted = set(sys.argv[4:])
    scenarios = scenario_player.parse(scenario_path)
    unknown = wanted - {name for name, _ in scenarios}
    if unknown:
        sys.exit(f"no such scenario: {', '.join(sorted(unknown))}")

    with tempfile.TemporaryDirectory() as folder:
        library_output = os.path.join(folder, "library.raw")
        result = subprocess.run([runner, library, scenario_path, library_output], check=False)
        if result.returncode != 0:
            print(f"render_scenarios failed with exit code {result.returncode}")
            return 1
        with open(library_output, "rb") as raw:
            library_bytes = raw.read()

    workers = min(len(scenarios), os.cpu_count() or 1)
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
        model_outputs = list(pool.map(scenario_player.play,
                                      [operations for _, operations in scenarios]))

    passed = failed = 0
    position = 0
    for (name, operations), expected in zip(scenarios, model_outputs):
        got = library_bytes[position:position + len(expected)]
        position += len(expected)
        if wanted and name not in wanted:
            continue
        if got == expected:
            passed += 1
            print(f"same     {name} ({len(expected) // 8} samples per channel)")
        else:
            failed += 1
            print(f"DIFFERS  {name}: {first_difference(operations, expected, got)}")
    if position != len(library_bytes):
        failed += 1
        print(f"DIFFERS  library wrote {len(library_bytes)} bytes, the model {position}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
