"""Reads a scenario file and plays it on the Python model of the synthesizer.

A scenario file is a list of lines; '#' starts a comment. Each scenario begins with
`scenario NAME` and runs on a fresh machine:

    param INDEX VALUE            ParameterChanged(INDEX, VALUE)
    row TRACK NOTE COMMAND VALUE PatternRow(TRACK, NOTE, 0, COMMAND, VALUE)
    stop                         StopAll()
    fill VALUE                   what both host buffers hold before each later render
                                 (a decimal that a float represents exactly; 0 at first)
    render SAMPLES TRACKS [TIMES]
                                 TIMES calls (1 when left out) of Render(left, right,
                                 SAMPLES, TRACKS)

Numbers are decimal, or hexadecimal with 0x. The output of a scenario is, for every
Render call in order, its SAMPLES left floats and then its SAMPLES right floats,
little-endian.
"""

import struct
import sys

import velvane_model

OPERATION_ARITY = {"param": 2, "row": 4, "stop": 0, "fill": 1, "render": (2, 3)}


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
            if words[0] == "fill":
                value = float(words[1])
                if velvane_model.f32(value) != value:
                    raise ScenarioError(f"{where}: fill value is not exact as a float")
                scenarios[-1][1].append(("fill", value))
            else:
                arguments = [_number(word, where) for word in words[1:]]
                if words[0] == "render" and len(arguments) == 2:
                    arguments.append(1)
                scenarios[-1][1].append((words[0], *arguments))
    return scenarios


def play(operations):
    """Runs one scenario on a fresh model machine; returns its output bytes."""
    machine = velvane_model.Machine()
    fill = 0.0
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
        else:
            samples, tracks, times = operation[1:]
            for _ in range(times):
                left = [fill] * max(samples, 0)
                right = [fill] * max(samples, 0)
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
