"""Reads a scenario file and plays it on the Python model of the synthesizer.

The format is described in tests/support/README.md; the C++ player in tests/support
plays the same files on the built library.
"""

import struct
import sys

import velvane_model

OPERATION_ARITY = {"param": 2, "row": 4, "stop": 0, "fill": 1, "channels": 1, "render": (2, 3)}

# The test signal's special values, as bits: zeros of both signs, infinities, the
# smallest and largest numbers, subnormals, and 1 and -1.
SIGNAL_SPECIALS = (0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x00000001, 0x807FFFFF,
                   0x7F7FFFFF, 0xFF7FFFFF, 0x3F800000, 0xBF800000)


class ScenarioError(Exception):
    pass


def _number(text, where):
    try:
        return int(text, 0)
    except ValueError as error:
        raise ScenarioError(f"{where}: not an integer: {text}") from error


def parse(path):
    """Returns a list of (name, [operation tuples]) in file order."""
    scenarios = []
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            where = f"{path}:{number}"
            if words[0] == "scenario":
                if len(words) != 2:
                    raise ScenarioError(f"{where}: scenario takes one name")
                if any(name == words[1] for name, _ in scenarios):
                    raise ScenarioError(f"{where}: a second scenario named {words[1]}")
                scenarios.append((words[1], []))
                continue
            if not scenarios:
                raise ScenarioError(f"{where}: operation before the first scenario")
            arity = OPERATION_ARITY.get(words[0])
            if arity is None:
                raise ScenarioError(f"{where}: unknown operation {words[0]}")
            counts = arity if isinstance(arity, tuple) else (arity,)
            if len(words) - 1 not in counts:
                raise ScenarioError(f"{where}: {words[0]} takes {arity} arguments")
            if words[0] == "fill" and words[1] == "signal":
                scenarios[-1][1].append(("fill", None))
            elif words[0] == "fill":
                try:
                    value = float(words[1])
                except ValueError as error:
                    raise ScenarioError(f"{where}: fill takes a number or signal") from error
                if velvane_model.f32(value) != value:
                    raise ScenarioError(f"{where}: fill value is not exact as a float")
                scenarios[-1][1].append(("fill", value))
            elif words[0] == "channels":
                if words[1] not in ("shared", "separate"):
                    raise ScenarioError(f"{where}: channels takes shared or separate")
                scenarios[-1][1].append(("channels", words[1] == "shared"))
            else:
                arguments = [_number(word, where) for word in words[1:]]
                if words[0] == "render" and len(arguments) == 2:
                    arguments.append(1)
                scenarios[-1][1].append((words[0], *arguments))
    return scenarios


def signal_sample(n):
    """Sample n of the test signal."""
    if n % 4 == 0:
        bits = SIGNAL_SPECIALS[(n // 4) % len(SIGNAL_SPECIALS)]
    else:
        bits = (n * 2654435761 + 0x9E3779B9) & 0xFFFFFFFF
        if bits & 0x7F800000 == 0x7F800000:
            bits &= 0xBFFFFFFF  # keep it finite
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def play(operations):
    """Runs one scenario on a fresh model machine; returns its output bytes."""
    machine = velvane_model.Machine()
    fill = 0.0  # a value, or None for the test signal
    signal_position = 0
    shared = False
    out = bytearray()
    for operation in operations:
        kind = operation[0]
        if kind == "param":
            machine.parameter_changed(operation[1], operation[2])
        elif kind == "row":
            machine.pattern_row(*operation[1:])
        elif kind == "stop":
            machine.stop_all()
        elif kind == "fill":
            fill = operation[1]
        elif kind == "channels":
            shared = operation[1]
        else:
            samples, tracks, times = operation[1:]
            for _ in range(times):
                left = [fill] * max(samples, 0)
                right = [fill] * max(samples, 0)
                if fill is None:
                    for i in range(len(left)):
                        left[i] = signal_sample(signal_position)
                        right[i] = signal_sample(signal_position + 1)
                        signal_position += 2
                if shared:
                    right = left
                machine.render(left, right, samples, tracks)
                out += struct.pack(f"<{len(left)}f", *left)
                out += struct.pack(f"<{len(right)}f", *right)
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: scenario_player.py SCENARIOS OUTPUT")
    with open(sys.argv[2], "wb") as output:
        for _, operations in parse(sys.argv[1]):
            output.write(play(operations))


if __name__ == "__main__":
    main()
