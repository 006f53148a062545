"""An independent executable model of the Velvane synthesizer, in plain Python.

Every signal value that the plug-in stores as a 32-bit float is rounded here with
f32(); everything else is a Python float, which is an IEEE double, so the arithmetic
follows the plug-in's double-precision steps operation by operation. sin, tan and pow
are the correctly rounded ones of exact_math, as in the plug-in; sqrt is correctly
rounded everywhere. The model is written to be read
against the behaviour of the synthesizer, not for speed: one voice sample is a few
dozen Python operations.
"""

import math
import struct

import exact_math

_F32 = struct.Struct("<f")


def f32(x):
    """Rounds a double to the nearest 32-bit float (ties to even), as a C store does."""
    try:
        return _F32.unpack(_F32.pack(x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def fbits(bits):
    """The 32-bit float with the given bit pattern."""
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def dbits(bits):
    """The double with the given bit pattern."""
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def int_div(a, b):
    """Signed integer division that truncates toward zero, as in C."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def wrap_i32(x):
    return (x + 0x80000000) % 0x100000000 - 0x80000000


def trunc_i32(x):
    """A double truncated toward zero to an int32 (values are in range in practice)."""
    return wrap_i32(int(x))


# Constants that shape the sound, as the 32-bit floats (or doubles) the plug-in uses.
LEVEL_STEP = fbits(0x3B7FFF29)        # 0.0039062: sustain levels and gains per unit
FINETUNE_STEP = fbits(0x3B7F5764)     # 0.0038962 semitones per finetune unit
VELOCITY_STEP = fbits(0x3C800000)     # 1/64 per velocity unit
FAST_RELEASE = fbits(0x3D000000)      # 1/32: fraction of the level per sample
RELEASE_FLOOR = fbits(0x3727C5AC)     # 0.00001: least release rate per sample
LFO_SPEED_STEP = fbits(0x36A7C5AC)    # 0.000005 radians per filter update per unit
K12 = dbits(0x3FB5555555555555)       # 1/12: semitones to octaves
K240 = dbits(0x3F71111111111111)      # 1/240
K30 = dbits(0x3FA1111111111111)       # 1/30
PI_1024 = dbits(0x3F6921FB54442D18)   # pi/1024: sine table angle per entry
PI_LP = dbits(0x400921FB4D12D84A)     # 3.1415926 (not pi) in the lowpass warp
TWO_PI_F = fbits(0x40C90FDB)          # 6.2831855: LFO and vibrato wrap
STEP_13_12 = fbits(0x3F8AAAAB)        # piecewise map slope below cutoff 120
BANDPASS_SLOPE = fbits(0x3C088889)    # 1/120
BANDPASS_SCALE = fbits(0x3ECCCCCD)    # 0.4
PARAEQ_SCALE = fbits(0x3E99999A)      # 0.3
SLIDE_STEP = fbits(0x3A83126F)        # 0.001 table entries per sample per value unit
VIBRATO_STEP = fbits(0x3D800000)      # 1/16 per nibble unit
GLIDE_SCALE = fbits(0x3C010204)       # 1/127
CUTOFF_SLIDE_CAP = 127.0
SYNTH_DETUNE_SCALE = dbits(0x3FD200B8594B4073)  # 72 / 255.96
CLAMP_ZERO = 0.00001
CLAMP_LIMIT = 900000.0
SAMPLE_RATE = 44100
SAMPLES_PER_MINUTE = 2646000
TABLE_LENGTH = 2048
TABLE_STRIDE = 2100

PARAMETER_DEFAULTS = [1, 1, 0, 27, 0, 32, 6341, 0, 2630, 589, 2630, 0, 2630, 32, 0,
                      120, 128, 0, 80, 128, 128, 0, 125, 4, 0, 0, 0]

SETTINGS_FIELDS = ["osc1Table", "osc2Table", "osc2Detune", "osc2Finetune", "osc2Sync",
                   "vcaAttack", "vcaDecay", "vcaSustain", "vcaRelease", "vcfAttack",
                   "vcfDecay", "vcfSustain", "vcfRelease", "vcfLfoSpeed",
                   "vcfLfoAmplitude", "vcfCutoff", "vcfResonance", "vcfType",
                   "vcfEnvMod", "oscMix", "volume", "arpMode", "arpBpm", "arpSteps",
                   "synthDetune", "glide", "synthFinetune"]

ARP_PATTERNS = [
    [0, 3, 7, 12, 15, 19, 24, 27, 31, 36, 39, 43, 48, 51, 55, 60],
    [0, 4, 7, 12, 16, 19, 24, 28, 31, 36, 40, 43, 48, 52, 55, 60],
    [0, 3, 7, 10, 12, 15, 19, 22, 24, 27, 31, 34, 36, 39, 43, 46],
    [0, 4, 7, 10, 12, 16, 19, 22, 24, 28, 31, 34, 36, 40, 43, 46],
    [0, 12, 0, -12, 12, 0, 12, 0, 0, 12, -12, 0, 12, 0, 12, -12],
    [0, 12, 24, 0, 12, 24, 12, 0, 24, 12, 0, 0, 12, 0, 0, 24],
    [0, 12, 19, 0, 0, 7, 0, 7, 0, 12, 19, 0, 12, 19, 0, -12],
    [0, 3, 7, 12, 15, 19, 24, 27, 31, 27, 24, 19, 15, 12, 7, 3],
    [0, 4, 7, 12, 16, 19, 24, 28, 31, 28, 24, 19, 16, 12, 7, 4],
]


def build_wave_tables():
    """The five 2100-entry tables: one cycle in 0..2047, then a 52-entry tail."""
    tables = [[0] * TABLE_STRIDE for _ in range(5)]
    for i in range(TABLE_STRIDE):
        tables[0][i] = int(16384.0 * exact_math.sin(i * PI_1024))
        tables[1][i] = ((i % 2048) - 1024) * 16
        tables[2][i] = -16384 if i < 1024 else 16384
        tables[3][i] = (i - 512) * 32 if i < 1024 else (1536 - i) * 32
        tables[4][i] = 16384 if i < 32 else 0
    return tables


class Settings:
    """The machine's shared settings; every voice reads the same object."""

    def __init__(self):
        for name in SETTINGS_FIELDS:
            setattr(self, name, 0)


class Filter:
    """Two-pole, two-zero recursion in direct form I with five designs."""

    def __init__(self):
        self.a1 = self.a2 = self.b0 = self.b1 = self.b2 = 0.0
        self.x1 = self.x2 = self.y1 = self.y2 = 0.0
        self.complement = False
        self.designed = False

    def set_response(self, kind, cutoff, resonance):
        if kind < 0 or kind > 9:
            return
        design = kind >> 1
        if design == 0:
            self._lowpass(cutoff, resonance)
        elif design == 1:
            self._bandpass(cutoff, resonance)
        elif design == 2:
            self._paraeq1(cutoff)
        elif design == 3:
            self._paraeq(cutoff, resonance, fbits(0x40555555), fbits(0x3CAAAAAB),
                         fbits(0x3D2AAAAB))
        else:
            self._paraeq(cutoff, resonance, fbits(0x40055555), fbits(0x3C924925), 0.0625)
        self.complement = (kind & 1) == 1
        self.designed = True

    @staticmethod
    def _limit(f):
        limit = float(SAMPLE_RATE // 2)
        if f >= limit:
            f = limit
        if f < 33.0:
            f = 33.0
        return f

    def _store(self, b0, b1, b2, a1, a2):
        self.b0, self.b1, self.b2 = f32(b0), f32(b1), f32(b2)
        self.a1, self.a2 = f32(a1), f32(a2)

    def _lowpass(self, cutoff, resonance):
        f = self._limit(264.0 * exact_math.pow(32.0, cutoff * K240))
        q = math.sqrt(wrap_i32(resonance * 14) * K240 + 1.01)
        k = f32(math.sqrt(q * q - 1.0) / q)
        t = exact_math.tan(f * PI_LP / SAMPLE_RATE)
        c = 1.0 / t
        m = (1.0 - k) * k * 2.0 * c
        n = c * c * k
        g = 1.0 / (n + m + 1.0)
        self._store(g, g + g, g, (2.0 - n - n) * g, (1.0 - m + n) * g)

    def _bandpass(self, cutoff, resonance):
        f = self._limit(f32(264.0 * exact_math.pow(32.0, cutoff * K240)))
        gain = BANDPASS_SCALE / ((240 - resonance) * BANDPASS_SLOPE + 1.0)
        d = 1.0 / (resonance * K12 + 1.0)
        big_t = exact_math.tan(f / SAMPLE_RATE * TWO_PI_F * 0.5)
        t = f32(big_t)
        tt = f32(big_t * t)
        u = f32((resonance * K30 + 6.0) * t * d)
        e = d * t
        g = 1.0 / (tt + e + 1.0)
        a = (tt - 1.0) * 2.0 * g
        self._store((u + tt + 1.0) * g * gain, a * gain, (1.0 - u + tt) * g * gain, a,
                    (1.0 - e + tt) * g)

    def _paraeq1(self, cutoff):
        f = self._limit(264.0 * exact_math.pow(32.0, cutoff * K240))
        big_t = exact_math.tan(f / SAMPLE_RATE * TWO_PI_F * 0.5)
        tt = f32(big_t * big_t)
        u = f32(9.0 * big_t * 0.125)
        e = big_t * 0.125
        g = 1.0 / (tt + e + 1.0)
        a = (tt - 1.0) * 2.0 * g
        self._store((u + tt + 1.0) * g * 0.5, 0.5 * a, (1.0 - u + tt) * g * 0.5, a,
                    (1.0 - e + tt) * g)

    def _paraeq(self, cutoff, resonance, slope, damping, boost):
        if cutoff < 120:
            freq = cutoff * STEP_13_12 + 270.0
        else:
            freq = (cutoff - 120) * slope + 400.0
        qd = resonance * damping + 2.0
        big_t = exact_math.tan(freq / SAMPLE_RATE * TWO_PI_F * 0.5)
        t = f32(big_t)
        tt = f32(big_t * t)
        d = f32(1.0 / qd)
        u = (resonance * boost + 6.0) * t * d
        e = d * t
        g = 1.0 / (tt + e + 1.0)
        a = (tt - 1.0) * 2.0 * g
        self._store((u + tt + 1.0) * g * PARAEQ_SCALE, PARAEQ_SCALE * a,
                    (1.0 - u + tt) * g * PARAEQ_SCALE, a, (1.0 - e + tt) * g)

    def process(self, x):
        y = self.b0 * x + self.b1 * self.x1 + self.b2 * self.x2 - self.a1 * self.y1 \
            - self.a2 * self.y2
        if y != y or (-CLAMP_ZERO <= y <= CLAMP_ZERO):
            y = 0.0
        elif y > CLAMP_LIMIT:
            y = CLAMP_LIMIT
        elif y < -CLAMP_LIMIT:
            y = -CLAMP_LIMIT
        self.x2 = self.x1
        self.x1 = x
        self.y2 = self.y1
        self.y1 = f32(y)
        return y


def _normal_phase(p):
    """Brings a phase that left the table back into [0, 2048)."""
    if 0.0 <= p < 2048.0:
        return p
    if not math.isfinite(p):
        return 0.0
    p = f32(p - 2048.0 * math.floor(p / 2048.0))
    return 0.0 if p == 2048.0 else p


class Voice:
    def __init__(self, tables):
        self.tables = tables
        self.settings = None
        self.amp_stage = 0
        self.cut_countdown = 0
        self.cut_pending = False
        self.filter = Filter()
        self.osc_sample = 0.0
        self.lfo_speed = 0.0
        self.lfo_phase = 0.0
        self.filter_countdown = 64
        self.command = 0
        self.command_value = 0
        self.osc1_target = self.osc2_target = 0.0
        self.osc1_speed = self.osc2_speed = 0.0
        self.osc1_phase = self.osc2_phase = 0.0
        self.vibrato_offset = self.vibrato_phase = 0.0
        self.vibrato_speed = self.vibrato_depth = 0.0
        self.vibrato_on = False
        self.arp_counter = self.arp_period = 0
        self.base_note = 0
        self.arp_mode = 0
        self.arp_step = 0
        self.amp_level = self.amp_rate = self.amp_sustain = 0.0
        self.osc1_gain = self.osc2_gain = 0.0
        self.fenv_level = self.fenv_rate = self.fenv_sustain = 0.0
        self.fenv_stage = 0
        self.env_mod = 0.0
        self.base_cutoff = 0.0

    # --- note start, restart and release ---

    def note_start(self, note, settings, velocity):
        s = self.settings = settings
        self.lfo_speed = f32(s.vcfLfoSpeed * LFO_SPEED_STEP)
        self.base_note = note + 6
        self.arp_mode = s.arpMode
        self.arp_counter = 0
        self.arp_period = int_div(SAMPLES_PER_MINUTE, 4 * s.arpBpm)
        self.arp_step = 1
        mix = s.oscMix * LEVEL_STEP
        v = velocity * VELOCITY_STEP if velocity < 65 else 1.0
        self.osc1_gain = f32(s.volume * (1.0 - mix) * v * LEVEL_STEP)
        self.osc2_gain = f32(s.volume * mix * v * LEVEL_STEP)
        p = f32(s.synthFinetune * FINETUNE_STEP + s.synthDetune + self.base_note)
        self.osc1_target = f32(exact_math.pow(2.0, p * K12))
        self.osc2_target = f32(exact_math.pow(
            2.0, (s.osc2Finetune * FINETUNE_STEP + s.osc2Detune + p) * K12))
        self.envelope_restart(True)
        if not self.filter.designed:
            self.filter.set_response(s.vcfType, min(max(s.vcfCutoff, 1), 240),
                                     s.vcfResonance)

    @staticmethod
    def _restart_one(stage, level, rate, attack, force):
        if stage == 0:
            return 1, f32(1.0 / attack)
        if stage <= 3 or force:
            r = level * FAST_RELEASE
            return 5, (FAST_RELEASE if r <= 0.0 else f32(r))
        return stage, rate

    def envelope_restart(self, force):
        s = self.settings
        self.env_mod = f32(s.vcfEnvMod)
        self.base_cutoff = f32(s.vcfCutoff)
        self.amp_sustain = f32(s.vcaSustain * LEVEL_STEP)
        self.fenv_sustain = f32(s.vcfSustain * LEVEL_STEP)
        self.amp_stage, self.amp_rate = self._restart_one(
            self.amp_stage, self.amp_level, self.amp_rate, s.vcaAttack, force)
        self.fenv_stage, self.fenv_rate = self._restart_one(
            self.fenv_stage, self.fenv_level, self.fenv_rate, s.vcfAttack, force)

    def note_release(self):
        if self.amp_stage == 0:
            return
        s = self.settings
        self.amp_stage = 4
        self.fenv_stage = 4
        self.amp_rate = f32(self.amp_level / s.vcaRelease)
        self.fenv_rate = f32(self.fenv_level / s.vcfRelease)
        if self.amp_rate < RELEASE_FLOOR:
            self.amp_rate = RELEASE_FLOOR
        if self.fenv_rate < RELEASE_FLOOR:
            self.fenv_rate = RELEASE_FLOOR
        if s.vcaSustain == 0:
            self.amp_stage = 0

    def amp_envelope_step(self):
        stage = self.amp_stage
        s = self.settings
        if stage == 1:
            level = self.amp_level + self.amp_rate
            if level > 1.0:
                self.amp_stage = 2
                self.amp_rate = f32((1.0 - self.amp_sustain) / s.vcaDecay)
            self.amp_level = f32(level)
        elif stage == 2:
            level = self.amp_level - self.amp_rate
            if level < self.amp_sustain:
                self.amp_level = self.amp_sustain
                self.amp_stage = 0 if s.vcaSustain == 0 else 3
            else:
                self.amp_level = f32(level)
        elif stage == 4 or stage == 5:
            level = self.amp_level - self.amp_rate
            if level < 0.0:
                self.amp_level = 0.0
                if stage == 4:
                    self.amp_stage = 0
                else:
                    self.amp_stage = 1
                    self.amp_rate = f32(1.0 / s.vcaAttack)
            else:
                self.amp_level = f32(level)
        elif stage == 0:
            return 0.0
        return self.amp_level

    def filter_envelope_step(self):
        stage = self.fenv_stage
        s = self.settings
        if stage == 1:
            level = self.fenv_level + self.fenv_rate
            if level > 1.0:
                self.fenv_stage = 2
                self.fenv_rate = f32((1.0 - self.fenv_sustain) / s.vcfDecay)
            self.fenv_level = f32(level)
        elif stage == 2:
            level = self.fenv_level - self.fenv_rate
            if level < self.fenv_sustain:
                self.fenv_level = self.fenv_sustain
                self.fenv_stage = 3
            else:
                self.fenv_level = f32(level)
        elif stage == 4 or stage == 5:
            level = self.fenv_level - self.fenv_rate
            if level < 0.0:
                self.fenv_level = 0.0
                if stage == 4:
                    self.fenv_stage = 0
                else:
                    self.fenv_stage = 1
                    self.fenv_rate = f32(1.0 / s.vcfAttack)
            else:
                self.fenv_level = f32(level)

    # --- per-track commands, once per block ---

    def set_command(self, command, value):
        self.command = command
        self.command_value = value
        if command == 0x04:
            self.vibrato_on = True
            self.vibrato_speed = f32((value & 15) * VIBRATO_STEP)
            self.vibrato_depth = f32((value >> 4) * VIBRATO_STEP)
            self.cut_pending = False
        else:
            self.vibrato_on = False
            if command == 0x0E and value > 0:
                self.cut_countdown = wrap_i32(value * 32)
                self.cut_pending = True
            else:
                self.cut_pending = False

    def block_update(self):
        if self.vibrato_on:
            self.vibrato_offset = f32(exact_math.sin(self.vibrato_phase) * self.vibrato_depth)
            phase = self.vibrato_phase + self.vibrato_speed
            self.vibrato_phase = f32(phase - TWO_PI_F if phase > TWO_PI_F else phase)
        command, v = self.command, self.command_value
        if command == 0x01:
            d = v * SLIDE_STEP
            self.osc1_target = f32(self.osc1_target + d)
            self.osc2_target = f32(self.osc2_target + d)
        elif command == 0x02:
            d = v * SLIDE_STEP
            t = self.osc1_target - d
            self.osc1_target = 0.0 if t < 0.0 else f32(t)
            t = self.osc2_target - d
            self.osc2_target = 0.0 if t < 0.0 else f32(t)
        elif command == 0x0E:
            if self.cut_countdown <= 0:
                self.cut_pending = False
                self.note_release()
        elif command == 0x11:
            c = self.base_cutoff + v
            self.base_cutoff = CUTOFF_SLIDE_CAP if c > CUTOFF_SLIDE_CAP else f32(c)
        elif command == 0x12:
            c = self.base_cutoff - v
            self.base_cutoff = 0.0 if c < 0.0 else f32(c)
        step = max(1.0 - self.settings.glide * GLIDE_SCALE, 0.0)
        self.osc1_speed = self._glide(self.osc1_speed, self.osc1_target, step)
        self.osc2_speed = self._glide(self.osc2_speed, self.osc2_target, step)

    @staticmethod
    def _glide(speed, target, step):
        if speed < target:
            moved = speed + step
            return target if moved > target else f32(moved)
        moved = speed - step
        return target if moved < target else f32(moved)

    def arpeggio_step(self):
        self.arp_counter += 1
        if self.arp_counter <= self.arp_period:
            return
        self.envelope_restart(False)
        self.arp_counter = 0
        s = self.settings
        mode = s.arpMode
        offset = ARP_PATTERNS[mode - 1][self.arp_step] if 1 <= mode <= 9 else 0
        n = float(self.base_note + offset)
        self.arp_step = (self.arp_step + 1) & 0xFF
        if self.arp_step >= s.arpSteps:
            self.arp_step = 0
        self.osc1_target = f32(exact_math.pow(2.0, (s.synthDetune + n) * K12))
        self.osc2_target = f32(exact_math.pow(
            2.0, (s.osc2Finetune * FINETUNE_STEP + s.osc2Detune + s.synthDetune + n) * K12))

    # --- per sample ---

    def render_sample(self, left, right, n):
        if self.amp_stage == 0:
            return
        s = self.settings
        if self.arp_mode > 0:
            self.arpeggio_step()
        i1 = round(self.osc1_phase - 0.5)
        i2 = round(self.osc2_phase - 0.5)
        w1 = self.tables[s.osc1Table][i1]
        w2 = self.tables[s.osc2Table][i2]
        self.osc_sample = f32(w1 * self.osc1_gain + w2 * self.osc2_gain)
        if self.vibrato_on:
            p1 = f32(self.osc1_speed + self.osc1_phase + self.vibrato_offset)
            p2 = f32(self.osc2_speed + self.vibrato_offset + self.osc2_phase)
        else:
            p1 = f32(self.osc1_speed + self.osc1_phase)
            p2 = f32(self.osc2_speed + self.osc2_phase)
        if p1 >= 2048.0:
            p1 = f32(p1 - 2048.0)
            if s.osc2Sync != 0:
                p2 = p1
        if p2 >= 2048.0:
            p2 = f32(p2 - 2048.0)
        self.osc1_phase = _normal_phase(p1)
        self.osc2_phase = _normal_phase(p2)
        self.filter_envelope_step()
        countdown = self.filter_countdown
        self.filter_countdown = countdown - 1
        if countdown == 0:
            self.filter_update()
            self.filter_countdown = 64
        y = self.filter.process(self.osc_sample)
        v = f32(self.osc_sample - y) if self.filter.complement else f32(y)
        a = self.amp_envelope_step()
        out = a * v
        left[n] = f32(left[n] + out)
        right[n] = f32(right[n] + out)

    def filter_update(self):
        s = self.settings
        phase = self.lfo_phase + self.lfo_speed
        self.lfo_phase = f32(phase - TWO_PI_F if phase > TWO_PI_F else phase)
        v = exact_math.sin(self.lfo_phase) * s.vcfLfoAmplitude + self.env_mod * self.fenv_level \
            + self.base_cutoff
        cutoff = int(v) if -1e9 < v < 1e9 else (240 if v > 0 else 1)
        cutoff = min(max(cutoff, 1), 240)
        self.filter.set_response(s.vcfType, cutoff, s.vcfResonance)


class Machine:
    """The synthesizer machine: parameters, shared settings, 32 voices."""

    def __init__(self):
        self.tables = build_wave_tables()
        self.voices = [Voice(self.tables) for _ in range(32)]
        self.parameter_values = PARAMETER_DEFAULTS + [0]
        self.settings = Settings()
        self._rebuild()

    def _rebuild(self):
        s, p = self.settings, self.parameter_values
        for index, name in enumerate(SETTINGS_FIELDS):
            setattr(s, name, p[index])
        s.glide = f32(float(p[25]))

    def parameter_changed(self, index, value):
        self.parameter_values[index] = value
        self._rebuild()

    def pattern_row(self, track, note, command, value):
        voice = self.voices[track]
        voice.set_command(command, value)
        s = self.settings
        if command == 0x06:
            s.vcaSustain = value
        elif command == 0x07:
            s.vcfEnvMod = value - 128
        elif command == 0x08:
            s.vcfCutoff = int_div(value, 2)
        elif command == 0x09:
            s.vcfResonance = int_div(value, 2)
        elif command == 0x0A:
            s.volume = int_div(value, 2)
        elif command == 0x0B:
            s.vcaAttack = wrap_i32(value * 975 + 32)
        elif command == 0x0C:
            s.osc2Finetune = value
        elif command == 0x0D:
            s.synthDetune = trunc_i32(value * SYNTH_DETUNE_SCALE - 36.0)
        elif command == 0x0E:
            s.vcaSustain = self.parameter_values[7]
            s.glide = f32(float(int_div(value, 2)))
        if note < 120:
            voice.note_start(note - 24, s, 60)
        elif note == 120:
            voice.note_release()

    def render(self, left, right, sample_count, track_count):
        if track_count < 1:
            return
        for voice in self.voices[:min(track_count, 32)]:
            if voice.amp_stage == 0:
                continue
            voice.block_update()
            if voice.cut_pending:
                voice.cut_countdown = wrap_i32(voice.cut_countdown - sample_count)
            for n in range(sample_count):
                voice.render_sample(left, right, n)

    def stop_all(self):
        for voice in self.voices:
            voice.note_release()
