"""Writes float test samples: one line per value, its 64 bits in hex and the
text expected for it. The digits come from Python's repr (shortest round-trip
digits); the notation is rebuilt here on its own, so that the C++ code is
checked against an implementation it shares nothing with."""
import decimal
import math
import random
import struct
import sys


def expected_text(x):
    sign = '-' if math.copysign(1.0, x) < 0 else ''
    m = abs(x)
    if math.isnan(m):
        return sign + 'NaN'
    if math.isinf(m):
        return sign + 'Infinity'
    if m == 0:
        return sign + '0.0'
    _, digit_tuple, exp = decimal.Decimal(repr(m)).as_tuple()
    digits = ''.join(map(str, digit_tuple)).lstrip('0')
    stripped = digits.rstrip('0')
    exp += len(digits) - len(stripped)
    digits = stripped
    n = len(digits)
    p = n + exp  # value = 0.d1...dn * 10**p
    if -3 <= p <= 15:
        if p <= 0:
            return sign + '0.' + '0' * -p + digits
        if p < n:
            return sign + digits[:p] + '.' + digits[p:]
        return sign + digits + '0' * (p - n) + '.0'
    e = p - 1
    return sign + digits[0] + '.' + (digits[1:] or '0') + 'e' + ('+' if e > 0 else '') + str(e)


def from_bits(bits):
    return struct.unpack('<d', struct.pack('<Q', bits))[0]


def to_bits(x):
    return struct.unpack('<Q', struct.pack('<d', x))[0]


def samples(rng):
    for _ in range(60000):  # every exponent, sign and payload
        yield from_bits(rng.getrandbits(64))
    for _ in range(30000):  # around the switch between plain and exponent notation
        yield rng.choice((1, -1)) * 10 ** rng.uniform(-6, 18)
    for _ in range(20000):  # short decimals, as people type them
        digits = rng.randint(1, 10 ** rng.randint(1, 17))
        yield float(f'{digits}e{rng.randint(-30, 30)}')
    for _ in range(5000):  # subnormals
        yield from_bits(rng.getrandbits(52))
    for e in range(-30, 31):  # powers of ten and their neighbours
        x = float(f'1e{e}')
        yield from (x, math.nextafter(x, 0), math.nextafter(x, math.inf))
    yield from (5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e23, 2.0 ** 53,
                2.0 ** 53 + 2, 0.1, 0.3, 1 / 3, 123456789012345680.0)


def main():
    rng = random.Random(20261221)
    with open(sys.argv[1], 'w') as out:
        for x in samples(rng):
            out.write(f'{to_bits(x):016x} {expected_text(x)}\n')


main()
