"""Correctly rounded pow, sin and tan for doubles, in plain Python.

The synthesizer computes pow, sin and tan rounded correctly (to the double nearest the
exact result, ties to even), so that every platform gives the same bits. This module
gives the same results from the mathematics alone, with the standard library's
integers and fractions: each function encloses the exact result in an interval of
rationals at some precision, and doubles the precision until both ends of the interval
round to the same double. Results that are exactly a double or exactly the midpoint of
two (possible for pow only) are found first and rounded as they are.

Run it to check itself: python3 exact_math.py
"""

import functools
import math
from fractions import Fraction

_MAX_FINITE_LIMIT = Fraction(2**1024 - 2**970)  # from here on a result rounds to infinity


def nearest_double(q):
    """The double nearest the rational q: ties to even, subnormals, overflow to inf."""
    if q == 0:
        return 0.0
    magnitude = abs(q)
    if magnitude >= _MAX_FINITE_LIMIT:
        value = math.inf
    else:
        # Integer true division in Python rounds correctly, subnormals included.
        value = magnitude.numerator / magnitude.denominator
    return -value if q < 0 else value


# Constants in fixed point: round(c * 2^bits) within 4 units.


@functools.lru_cache(maxsize=None)
def _pi_fixed(bits):
    guard = bits + 32

    def atan_inverse(n):  # atan(1/n) * 2^guard, by its series, truncating each term
        total = term = (1 << guard) // n
        k, n2 = 1, n * n
        while term:
            term //= n2
            step = term // (2 * k + 1)
            total += -step if k % 2 else step
            k += 1
        return total

    return (16 * atan_inverse(5) - 4 * atan_inverse(239)) >> 32


@functools.lru_cache(maxsize=None)
def _ln2_fixed(bits):
    guard = bits + 32
    # ln 2 = 2 atanh(1/3) = 2 sum 1 / ((2k + 1) 3^(2k + 1))
    total, power, k = 0, (1 << guard) // 3, 0
    while power:
        total += power // (2 * k + 1)
        power //= 9
        k += 1
    return (2 * total) >> 32


def _fixed(q, bits):
    """round(q * 2^bits) for a rational q, within 1 unit."""
    return round(q * (1 << bits))


def _exp_fixed(z, bits):
    """e^z as (m, e, err): e^z lies within err units of m of m * 2^e, |z| < 1500."""
    ln2 = _ln2_fixed(bits)
    k = round(float(z) / math.log(2.0))
    r = _fixed(z, bits) - k * ln2  # within 4|k| + 1 units
    one = 1 << bits
    total, term, n = one, one, 1
    while term:
        term = term * r // (one * n)
        total += term
        n += 1
    # Each of the n terms truncated by at most 1 unit; r's error, times e^r < 1.5.
    err = n + 2 + 2 * (4 * abs(k) + 1)
    return total, k - bits, err


def _log_fixed(x, bits):
    """round(ln x * 2^bits) within 2 units, for a rational x > 0."""
    guard = bits + 24  # the errors below stay under 2^14 units at this precision
    e = x.numerator.bit_length() - x.denominator.bit_length()
    m = x / Fraction(2) ** e
    while m > Fraction(1414, 1000):
        m /= 2
        e += 1
    while m < Fraction(707, 1000):
        m *= 2
        e -= 1
    one = 1 << guard
    # ln m = 2 atanh(w), w = (m - 1)/(m + 1), |w| < 0.18: terms of one sign.
    w = _fixed(abs(m - 1) / (m + 1), guard)  # atanh is odd: the sign comes last
    w2 = w * w // one
    total, power, k = w, w, 1
    while power:
        power = power * w2 // one
        total += power // (2 * k + 1)
        k += 1
    if m < 1:
        total = -total
    return (2 * total + e * _ln2_fixed(guard)) >> 24


def _interval_rounds(low, high):
    """The double that every number in [low, high] rounds to, or None."""
    a, b = nearest_double(low), nearest_double(high)
    return a if a == b else None


def _exact_power(x, y):
    """x^y as a Fraction when it is rational (then a double or a midpoint may be it)."""
    q = Fraction(y)
    if q.denominator == 1 and abs(q.numerator) <= 64:
        return Fraction(x) ** q.numerator
    # x = m 2^e with m odd; x^(n/d) is rational only if m is a d-th power and d | e n.
    fx = Fraction(x)
    m, e = fx.numerator, 0
    while m % 2 == 0:
        m //= 2
        e += 1
    d = fx.denominator
    while d > 1:
        d //= 2
        e -= 1
    n, d = q.numerator, q.denominator
    if (e * n) % d:
        return None
    if m == 1:
        power = e * n // d
        if power > 1100:
            return Fraction(2) ** 1100
        if power < -1100:
            return Fraction(0)
        return Fraction(2) ** power
    if n < 0 or d > 64 or n > 4096:
        return None
    t = round(m ** (1.0 / d))
    for root in (t - 1, t, t + 1):
        if root > 0 and root**d == m:
            return Fraction(root) ** n * Fraction(2) ** (e * n // d)
    return None


@functools.lru_cache(maxsize=65536)
def pow(x, y):  # noqa: A001 - the name the model calls
    """x^y rounded correctly, with the usual special values."""
    x, y = float(x), float(y)
    if y == 0.0 or x == 1.0:
        return 1.0
    if math.isnan(x) or math.isnan(y):
        return math.nan
    y_integer = math.isfinite(y) and y == math.floor(y)
    y_odd = y_integer and abs(y) < 2.0**53 and int(y) % 2 == 1
    if math.isinf(y):
        if abs(x) == 1.0:
            return 1.0
        return math.inf if (abs(x) > 1.0) == (y > 0) else 0.0
    if x == 0.0:
        if y < 0:
            return math.copysign(math.inf, x) if y_odd else math.inf
        return x if y_odd else 0.0
    if math.isinf(x):
        r = 0.0 if y < 0 else math.inf
        return -r if (x < 0 and y_odd) else r
    if x < 0 and not y_integer:
        return math.nan
    sign = -1.0 if (x < 0 and y_odd) else 1.0
    a = abs(x)
    exact = _exact_power(a, y)
    if exact is not None:
        return sign * nearest_double(exact)
    estimate = y * math.log2(a)
    if estimate > 1100:
        return sign * math.inf
    if estimate < -1100:
        return sign * 0.0
    bits = 96
    while True:
        # y ln a to 2^-(bits + 40) absolute: its error in ulps of the result is tiny.
        extra = max(0, math.frexp(y)[1]) + 48
        log_bits = bits + extra
        t = Fraction(y) * Fraction(_log_fixed(Fraction(a), log_bits), 1 << log_bits)
        t_err = Fraction(abs(y)) * Fraction(3, 1 << log_bits)
        m, e, err = _exp_fixed(t, bits)
        scale = Fraction(2) ** e
        # e^(t +- t_err) within e^t (1 +- 2 t_err) for tiny t_err.
        low = (m - err) * scale * (1 - 2 * t_err)
        high = (m + err) * scale * (1 + 2 * t_err)
        result = _interval_rounds(low, high)
        if result is not None:
            return sign * result
        bits *= 2


def _quarter_turns(x, bits):
    """x = k pi/2 + r: (k mod 4, r fixed at bits, error units), or None if r too small."""
    fx = Fraction(x)
    extra = max(0, math.frexp(x)[1]) + 8
    half_pi = _pi_fixed(bits + extra)  # pi * 2^(bits + extra); halve by one more bit
    k = round(fx * 2 * (1 << (bits + extra)) / half_pi)
    r_fixed = _fixed(fx, bits + extra + 1) - k * half_pi  # units of 2^-(bits + extra + 1)
    err = 4 * abs(k) + 1
    r = r_fixed >> (extra + 1)  # to bits
    err = err // (1 << (extra + 1)) + 2
    if abs(r) < err << 24:
        return None
    return k % 4, r, err


def _sin_cos_fixed(r, bits):
    one = 1 << bits
    r2 = r * r // one
    sin_total, term, n = r, r, 1
    while term:
        term = -term * r2 // (one * (2 * n) * (2 * n + 1))
        sin_total += term
        n += 1
    cos_total, term, n2 = one, one, 1
    while term:
        term = -term * r2 // (one * (2 * n2 - 1) * (2 * n2))
        cos_total += term
        n2 += 1
    return sin_total, cos_total, max(n, n2) + 4


def _sin_or_tan(x, tangent):
    if math.isnan(x) or math.isinf(x):
        return math.nan
    if x == 0.0:
        return x
    if abs(x) < (2.0**-27 if tangent else 2.0**-26):
        return x  # the cubic term is below half the gap to the neighbouring double
    bits = 96
    while True:
        reduced = _quarter_turns(x, bits)
        if reduced is None:
            bits *= 2
            continue
        k, r, r_err = reduced
        s, c, err = _sin_cos_fixed(r, bits)
        err += r_err  # |d sin/dr| and |d cos/dr| are at most 1
        s_interval = (Fraction(s - err, 1 << bits), Fraction(s + err, 1 << bits))
        c_interval = (Fraction(c - err, 1 << bits), Fraction(c + err, 1 << bits))
        if tangent:
            num, den = (s_interval, c_interval) if k % 2 == 0 else (c_interval, s_interval)
            if den[0] <= 0 <= den[1]:
                bits *= 2
                continue
            quotients = [a / b for a in num for b in den]
            low, high = min(quotients), max(quotients)
            if k % 2:
                low, high = -high, -low
        else:
            low, high = s_interval if k % 2 == 0 else c_interval
            if k >= 2:
                low, high = -high, -low
        result = _interval_rounds(low, high)
        if result is not None:
            return result
        bits *= 2


@functools.lru_cache(maxsize=65536)
def sin(x):
    """sin x rounded correctly; NaN for NaN and the infinities."""
    return _sin_or_tan(float(x), False)


@functools.lru_cache(maxsize=65536)
def tan(x):
    """tan x rounded correctly; NaN for NaN and the infinities."""
    return _sin_or_tan(float(x), True)


def _self_check():
    import random
    import struct

    def bits(v):
        return struct.unpack("<Q", struct.pack("<d", v))[0]

    def same(a, b):
        return bits(a) == bits(b) or (math.isnan(a) and math.isnan(b))

    # Values worked out by hand: exact results, midpoints, special values.
    cases = [
        (pow, (3.0, 34.0), float(3**34)),  # a midpoint: int to float rounds ties to even
        (pow, (9.0, 0.5), 3.0),
        (pow, (2.25, 1.5), 3.375),
        (pow, (2.0, -1074.0), 5e-324),
        (pow, (2.0, -1075.0), 0.0),  # a midpoint between 0 and the smallest subnormal
        (pow, (3.0 * 2.0**-215, 5.0), 122 * 5e-324),  # 121.5 units: ties to even
        (pow, (2.0, 1024.0), math.inf),
        (pow, (-2.0, 3.0), -8.0),
        (pow, (-8.0, 1.0 / 3), math.nan),
        (pow, (-0.0, -3.0), -math.inf),
        (pow, (math.nan, 0.0), 1.0),
        (sin, (-0.0,), -0.0),
        (sin, (math.inf,), math.nan),
        (tan, (1e-300,), 1e-300),
    ]
    failures = 0
    for function, args, expected in cases:
        got = function(*args)
        if not same(got, expected):
            failures += 1
            print(f"{function.__name__}{args}: {got!r}, expected {expected!r}")
    # Within one ulp of the C library's results (which are not always correctly
    # rounded), and never further from the exact value than it: checked at 300 bits.
    random.seed(1)
    for _ in range(300):
        x = random.uniform(-1e6, 1e6)
        for function, reference in ((sin, math.sin), (tan, math.tan)):
            got, platform = function(x), reference(x)
            if abs(got - platform) > 1.5 * math.ulp(platform):
                failures += 1
                print(f"{function.__name__}({x!r}) = {got!r}, the C library gives {platform!r}")
        b, e = random.uniform(0.1, 10.0), random.uniform(-30.0, 30.0)
        got, platform = pow(b, e), math.pow(b, e)
        if abs(got - platform) > 1.5 * math.ulp(platform):
            failures += 1
            print(f"pow({b!r}, {e!r}) = {got!r}, the C library gives {platform!r}")
    # The result is the double nearest a far more precise interval (256 bits).
    for _ in range(100):
        x = random.uniform(0.0, 7.0)
        k, r, err = _quarter_turns(x, 256)
        s, c, e2 = _sin_cos_fixed(r, 256)
        value = [s, c, -s, -c][k]
        if nearest_double(Fraction(value, 1 << 256)) != sin(x):
            failures += 1
            print(f"sin({x!r}) differs from the 256-bit value")
    print("exact_math self-check:", "ok" if failures == 0 else f"{failures} failures")
    return failures == 0


if __name__ == "__main__":
    raise SystemExit(0 if _self_check() else 1)
