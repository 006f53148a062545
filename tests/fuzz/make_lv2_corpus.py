#!/usr/bin/env python3
"""Writes the LV2 fuzz target's seed corpus: short host sessions in its input encoding
(a rate, then control values, blocks with MIDI events, reconnections, activations) that
play notes at every common rate, move every control to its ends and use the pedal, the
wheel and the channel messages that silence the plug-in."""
import struct

from make_seed_corpus import write_seeds

CONTROL, RUN, CONNECT, ACTIVATE, INSTANTIATE = 0, 2, 5, 6, 7
COMMON_RATES = 16  # rate modes below this pick one of the target's common rates
RATE_44100 = 5
RATE_48000 = 6
PORTS = 4 + 27 + 1  # fixed ports, Velvane's parameters, the MIDI channel


def word(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


# The target's controllers by slot: CC 1, 64, 120, 121, 123, 124.
WHEEL, PEDAL, SOUND_OFF, RESET, NOTES_OFF, OMNI_OFF = range(6)


def note_on(key, channel=0):
    return bytes([0, channel, key, 100])


def note_off(key, channel=0):
    return bytes([2, channel, key, 0])


def controller(slot, value, channel=0):
    return bytes([3, channel, slot, value])


def run(frames, *messages, spacing=0):
    """A block of frames (up to 4096) with the messages, spacing frames apart."""
    block = bytes([RUN, 100]) + word(frames)
    block += bytes([len(messages)])
    for message in messages:
        block += bytes([spacing, 0]) + message
    return block


def control(port, mode):
    # mode 0 minimum, 1 maximum, 4 NaN, 7 a fraction of the range given by the word
    out = bytes([CONTROL, port, mode])
    if mode % 10 >= 7:
        out += word(0x80000000)
    return out


def session(rate_mode, body):
    return bytes([0, rate_mode]) + body


def chord_and_release(keys):
    return (run(256, *[note_on(k) for k in keys], spacing=3) + run(512) * 4
            + run(256, *[note_off(k) for k in keys]) + run(1024) * 3)


SEEDS = {
    f"rate_{mode}": session(mode, chord_and_release([60, 64, 67])) for mode in range(COMMON_RATES)
}
SEEDS.update({
    "any_rate": bytes([0, 200]) + word(0x12345678) + chord_and_release([48, 55]),
    "controls_at_ends": session(RATE_48000, b"".join(
        control(port, 1) + run(128, note_on(40 + port)) + control(port, 0) + run(128)
        for port in range(4, PORTS))),
    "controls_wild": session(RATE_44100, b"".join(
        control(port, 4) + control(port + 1, 3) + run(64, note_on(60)) for port in range(4, PORTS, 3))),
    "pedal_and_wheel": session(RATE_48000, run(
        256, note_on(50), controller(PEDAL, 64), note_on(53), controller(WHEEL, 100))
        + run(256, note_off(50)) + run(256, controller(PEDAL, 0)) + run(256, note_off(53))
        + run(512) * 2 + run(128, controller(WHEEL, 127)) + run(1024)),
    "silencing": session(RATE_44100, run(64, *[note_on(30 + 2 * k) for k in range(12)])
                         + run(300, controller(SOUND_OFF, 0)) + run(64, note_on(70))
                         + run(300, controller(NOTES_OFF, 0)) + run(64, note_on(71))
                         + run(300, controller(OMNI_OFF, 0)) + run(700)),
    "one_output_reconnected": session(RATE_48000, bytes([CONNECT, 0x01]) + run(500, note_on(62))
                                      + bytes([CONNECT, 0xFF]) + run(500) + bytes([ACTIVATE, 0])
                                      + run(500, note_on(65)) + bytes([INSTANTIATE, 0, 9]) + run(800, note_on(67))),
    "channels": session(RATE_44100, control(PORTS - 1, 7) + run(256, note_on(60, 0), note_on(62, 5))
                        + control(PORTS - 1, 0) + run(256, note_on(64, 9)) + run(512)),
})


if __name__ == "__main__":
    write_seeds(SEEDS, "lv2_corpus")
