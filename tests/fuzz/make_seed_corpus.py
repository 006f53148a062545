#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus: short call sequences in its input encoding that
reach the synthesizer's main paths (notes, every filter type, the arpeggiator, glide,
vibrato, slides, note cut, the machine-level commands, stops) and the inverter."""
import os
import struct
import sys

PARAMETER, ROW, RENDER, STOP, FORMAT, SHOW, RESERVED, CHORD = range(8)


def word(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def parameter(index, value, minimum):
    # mode byte below 160: value = minimum + word % span, so word = value - minimum
    return bytes([PARAMETER, index, 0]) + word(value - minimum)


def row(track, note, command=0, value=0):
    return bytes([ROW, track, note, command, 0, value])


def render(samples, tracks=32, one_buffer=False):
    return bytes([RENDER, 4 if one_buffer else 0]) + word(samples) + bytes([tracks])


def chord(*notes):
    out = bytes([CHORD, len(notes)])
    for track, note in notes:
        out += bytes([track, note])
    return out


MINIMUM = {0: 0, 1: 0, 7: 0, 13: 1, 14: 0, 15: 0, 16: 1, 17: 0, 21: 0, 22: 32, 23: 0, 25: 0}

SEEDS = {
    "notes": chord((0, 60), (1, 64), (2, 67)) + render(256) * 6 + row(1, 120) + render(512) * 3,
    "filter_types": b"".join(
        parameter(17, t, 0) + parameter(16, 200, 1) + row(t, 48 + t) + render(300)
        for t in range(10)),
    "arpeggio": parameter(21, 3, 0) + parameter(22, 400, 32) + parameter(23, 16, 0)
    + row(0, 60) + render(1024) * 4 + parameter(21, 12, 0) + render(1024),
    "glide_vibrato": parameter(25, 100, 0) + row(0, 40) + render(128) * 3
    + row(0, 80, 0x04, 0x37) + render(128) * 8 + row(0, 255, 0x01, 40) + render(64) * 4,
    "commands": b"".join(row(c % 32, 60, c, 0x80) + render(100) for c in range(0x01, 0x13))
    + row(5, 255, 0x0E, 8) + render(256) * 2,
    "sustain_stop": parameter(7, 200, 0) + chord(*[(t, 30 + 2 * t) for t in range(7)])
    + render(2048) + bytes([STOP]) + render(4096) * 2,
    "wild": bytes([PARAMETER, 5, 161]) + bytes([PARAMETER, 230]) + word(-5) + word(7)
    + bytes([ROW, 255]) + word(0x80000000) + bytes([60, 6, 255]) + word(0x7FFFFFFF)
    + render(512, 255) + bytes([RENDER, 1]) + word(0) + bytes([200, 33]),
    "texts_and_slots": bytes([FORMAT, 19]) + word(128) + bytes([FORMAT, 17]) + word(3)
    + bytes([SHOW]) + bytes([RESERVED, 4]) + word(1) + word(2) + word(3)
    + row(2, 50) + render(256, 32, one_buffer=True),
}


def write_seeds(seeds, default_folder):
    """Writes each seed to a file of its name, in the folder given on the command line or
    in default_folder beside this script."""
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), default_folder)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write_seeds(SEEDS, "corpus")
