#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into fuzz/corpus/<target>/.

Each seed is an input the targets' comments describe: the built-in samples'
totals, the band's edges, the number texts' exact halves and limits, and the
short and missing rows of a picture. Run it again after changing an input
layout; it replaces the folders' contents.
"""

import math
import pathlib
import shutil
import struct
from decimal import Decimal

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

BUILT_IN = [6720, 5630, 5823, 6020, 5422, 5902]
KEPT = [5630, 5823, 6020, 5422, 5902]
HALF_MEAN = [2048, 2048, 2048, 2048, 2048, 2050]
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


def int32s(values):
    return b"".join(struct.pack("<i", v) for v in values)


def float_bits(value):
    return struct.pack("<f", value)


def single(value):
    """value rounded to single precision, to nearest."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def next_single(value, steps):
    """The float `steps` places further from zero (nearer for negative steps)."""
    bits = struct.unpack("<I", struct.pack("<f", value))[0]
    return struct.unpack("<f", struct.pack("<I", bits + steps))[0]


# The ink count takes its numbers from the end of the input and the picture's
# bytes from the front: entry (0 ProjectionTotal, 1 baseline, 2 AVX2), height
# code (two bytes; below 0x8000: 256 rows, else code modulo 257), order (0 top-down, 1 bottom-up,
# 2 mapped), whether rows vary in length, and the fill byte, read from the last
# byte backwards; then the mapping's 256 bytes, then the lengths' 256.
def ink_seed(entry, pattern=b"", fill=0xFF, height=256, order=0, lengths=None, mapping=None):
    tail = bytearray()
    if lengths is not None:
        tail += bytes(reversed(lengths))
    if mapping is not None:
        tail += bytes(reversed(mapping))
    height_code = 0 if height >= 256 else 128 * 257 + height
    tail += bytes([fill, 1 if lengths is not None else 0, order])
    # FuzzedDataProvider reads a multi-byte integer from the end, most
    # significant byte first.
    tail += bytes([height_code & 0xFF, height_code >> 8, entry])
    return bytes(pattern) + bytes(tail)


def length_codes(special):
    codes = [0] * 256
    for row, code in special.items():
        codes[row] = code
    return codes


def pixel_pattern(rows, ink_per_row_block):
    """rows of 768 bytes, white, with ink_per_row_block blue-0 pixels spread over them."""
    pattern = bytearray(b"\xff" * (768 * rows))
    for i in range(ink_per_row_block):
        pixel = (i * 37) % (256 * rows)
        pattern[3 * pixel] = 0
    return pattern


def ink_count_seeds():
    seeds = {}
    for entry, name in enumerate(["projection-total", "baseline", "avx2"]):
        seeds[f"white-{name}"] = ink_seed(entry, fill=0xFF)
        seeds[f"black-{name}"] = ink_seed(entry, fill=0x00)
        # Eight rows that repeat 32 times, 210 ink pixels each time: 6720.
        seeds[f"6720-ink-{name}"] = ink_seed(entry, pixel_pattern(8, 210))
        seeds[f"red-pixels-{name}"] = ink_seed(entry, b"\x00\x00\xff")
        seeds[f"blue-pixels-{name}"] = ink_seed(entry, b"\xff\x00\x00")
        seeds[f"green-and-red-zero-{name}"] = ink_seed(entry, b"\xff\x00\x00\x00\xff\x00\xff")
        seeds[f"row-767-bytes-{name}"] = ink_seed(entry, fill=0, lengths=length_codes({200: 240}))
        seeds[f"row-0-empty-{name}"] = ink_seed(entry, fill=0, lengths=length_codes({0: 255}))
        seeds[f"short-row-mid-step-{name}"] = ink_seed(
            entry, fill=0, lengths=length_codes({201: 242, 250: 240}))
        seeds[f"long-rows-{name}"] = ink_seed(
            entry, fill=0, lengths=[208 + (y % 32) for y in range(256)])
        seeds[f"100-rows-{name}"] = ink_seed(entry, fill=0, height=100)
        seeds[f"no-rows-{name}"] = ink_seed(entry, fill=0, height=0)
        seeds[f"bottom-up-{name}"] = ink_seed(entry, pixel_pattern(3, 100), order=1)
        seeds[f"one-row-for-all-{name}"] = ink_seed(
            entry, pixel_pattern(1, 50), order=2, mapping=[7] * 256)
    return seeds


# The statistics: a mode byte (bit 0: a 32-bit base and signed byte offsets
# from it; bit 1: a mean and a deviation of its own for WithinBand), then the
# values.
def statistics_seeds():
    seeds = {
        "built-in-totals": b"\x00" + int32s(BUILT_IN),
        "kept-totals": b"\x00" + int32s(KEPT),
        "mean-an-exact-half": b"\x00" + int32s(HALF_MEAN),
        "all-equal": b"\x00" + int32s([5919] * 6),
        "one-value": b"\x00" + int32s([6720]),
        "empty": b"\x00",
        "empty-with-a-band": b"\x02" + float_bits(100.0) + float_bits(25.0),
        "all-white": b"\x00" + int32s([0] * 6),
        "all-black": b"\x00" + int32s([65536] * 6),
        "int32-limits": b"\x00" + int32s([INT32_MIN, INT32_MAX]),
        "int32-maximum-six-times": b"\x00" + int32s([INT32_MAX] * 6),
        "int32-minimum-six-times": b"\x00" + int32s([INT32_MIN] * 6),
        "equal-beyond-24-bits": b"\x00" + int32s([16737138] * 3),
        "offsets-about-the-built-in-mean": b"\x01" + int32s([5919]) + bytes(
            [(v - 5919) & 0xFF for v in [6001, 5900, 5950, 5871, 5990, 5919]]),
        "offsets-equal": b"\x01" + int32s([2048]) + b"\x00" * 6,
    }
    # 1.64 * 25, 50 and 100 are exact in double: values on each bound, and
    # one step inside.
    for mean, deviation in [(100.0, 25.0), (1000.0, 50.0), (-500.0, 100.0)]:
        w = int(1.64 * deviation)
        lower, upper = int(mean) - w, int(mean) + w
        seeds[f"on-the-bounds-of-{int(mean)}-{int(deviation)}"] = (
            b"\x02" + float_bits(mean) + float_bits(deviation)
            + int32s([lower, upper, lower + 1, upper - 1, int(mean)]))
    seeds.update(band_edge_seeds())
    return seeds


# The band is 1.64 deviations on either side of the mean, in double precision
# throughout. Its bounds lie so near a total that single precision anywhere
# in it moves a bound across that total: a half-width rounded to a float, or
# the factor taken as the float 1.64f, puts the bound exactly on the total or
# just inside it, which leaves out a total that the band keeps.
BAND_EDGE_MEANS = [5919.5, 5759.39990234375, 100.0, -500.0]


def single_precision_bounds(mean, deviation):
    """The upper bound with the half-width rounded to single precision, and
    with the factor 1.64f."""
    return (mean + single(1.64 * deviation),
            mean + single(1.64) * deviation)


def band_edge(mean, distance):
    """The first total at least `distance` above the mean, and the deviation
    nearest to putting the band's upper bound on it, for which both bounds of
    single_precision_bounds leave the total out and the band keeps it."""
    total = math.floor(mean) + distance
    while True:
        deviation = single((total - mean) / 1.64)
        upper = mean + 1.64 * deviation
        if total < upper and all(b <= total for b in single_precision_bounds(mean, deviation)):
            return total, deviation
        total += 1


def signed(number):
    return f"minus{-number:g}" if number < 0 else f"{number:g}"


def band_edge_seeds():
    """For each mean, a narrow band and one as wide as the built-in totals':
    the deviation that puts a bound on a total, and the floats one step
    below and above it; the totals on, below and above each bound."""
    seeds = {}
    for mean in BAND_EDGE_MEANS:
        for distance in (1, 660):
            total, deviation = band_edge(mean, distance)
            lower = round(mean - 1.64 * deviation)
            totals = [total - 1, total, total + 1, lower - 1, lower, lower + 1]
            for name, steps in (("below", -1), ("on", 0), ("above", 1)):
                seeds[f"band-edge-{signed(mean)}-to-{signed(total)}-deviation-{name}"] = (
                    b"\x02" + float_bits(mean) + float_bits(next_single(deviation, steps))
                    + int32s(totals))
    return seeds


def decimal_digits(value):
    """The exact decimal digits of a float, without the point."""
    text = format(Decimal(struct.unpack("<f", float_bits(value))[0]), "f")
    return text.replace("-", "").replace(".", "").lstrip("0").rstrip("0")


def exact_halves(count):
    """Floats whose exact expansion ends in a 5 at the 16th significant digit,
    the 15th even, so that rounding halves to even would write a different
    last digit."""
    found = []
    for integer in range(1000, 1 << 16, 7):
        for bits in range(1, 16):
            value = integer + (2 * (integer % 977) + 1) / 2**bits
            value = struct.unpack("<f", struct.pack("<f", value))[0]
            digits = decimal_digits(value)
            if len(digits) == 16 and digits[15] == "5" and int(digits[14]) % 2 == 0:
                found.append(value)
                break
        if len(found) == count:
            return found
    return found


def number_text_seeds():
    values = {
        "mean-of-kept-totals": 5759.39990234375,
        "deviation-of-totals": 406.57830810546875,
        "deviation-of-kept-totals": 211.1280059814453125,
        "built-in-mean": 5919.5,
        "exact-half": 2048.333251953125,
        "another-exact-half": 2128.700927734375,
        "negative-exact-half": -2048.333251953125,
        "below-one": 0.745356023311614990234375,
        "carry-through-digits": 1.61213588714599609375,
        "largest-fixed": 999999986991104.0,
        "sixteen-integer-digits": 1000000054099968.0,
        "smallest-fixed": 0.0001000000047497451305389404296875,
        "just-below-0.0001": 0.0000999999974737875163555145263671875,
        "1e-5": 1e-5,
        "1e20": 1e20,
        "two-to-the-60th": 2.0**60,
    }
    seeds = {name: float_bits(v) for name, v in values.items()}
    seeds.update({
        "zero": b"\x00\x00\x00\x00",
        "negative-zero": b"\x00\x00\x00\x80",
        "largest-float": b"\xff\xff\x7f\x7f",
        "smallest-normal": b"\x00\x00\x80\x00",
        "smallest-subnormal": b"\x01\x00\x00\x00",
        "infinity": b"\x00\x00\x80\x7f",
        "negative-infinity": b"\x00\x00\x80\xff",
        "nan": b"\x00\x00\xc0\x7f",
        "nan-with-payload": b"\x01\x00\x80\xff",
        "exact-half-comma": float_bits(2048.333251953125) + b"\x01",
        "exact-half-arabic-separator": float_bits(-2048.333251953125) + b"\x02",
        "small-with-a-comma": float_bits(1e-5) + b"\x01",
    })
    for i, value in enumerate(exact_halves(12)):
        seeds[f"exact-half-{i}"] = float_bits(value) + bytes([i % 3])
        seeds[f"exact-half-negative-{i}"] = float_bits(-value)
    return seeds


# The run: four bytes a sample (ink count in 17 bits, the first two bytes
# little endian and the third's lowest bit, modulo 65,537; where the ink
# starts, the third's other bits; height code, below 224 for 256 rows, else
# (code - 224) * 8 rows), then a byte that picks the separator.
def run_seed(totals, heights=None, separator=0, start=0):
    data = bytearray()
    for k, total in enumerate(totals):
        height = 256 if heights is None else heights[k]
        height_code = 0 if height >= 256 else 224 + height // 8
        data += struct.pack("<H", total & 0xFFFF)
        data += bytes([(((start + 41 * k) << 1) | (total >> 16)) & 0xFF, height_code])
    return bytes(data) + bytes([separator])


def analysis_run_seeds():
    seeds = {
        "built-in-totals": run_seed(BUILT_IN),
        "built-in-totals-comma": run_seed(BUILT_IN, separator=1),
        "built-in-totals-arabic-separator": run_seed(BUILT_IN, separator=2, start=9),
        "mean-an-exact-half": run_seed(HALF_MEAN),
        "all-equal": run_seed([5919] * 6),
        "all-white": run_seed([0] * 6),
        "all-black": run_seed([65536] * 6),
        "one-all-black": run_seed([65536, 0, 0, 0, 0, 0]),
        "all-within-the-band": run_seed([0, 1, 2, 3, 4, 5]),
        "one-outlier": run_seed([100, 100, 100, 100, 100, 40000]),
        "sample-3-has-96-rows": run_seed(BUILT_IN, heights=[256, 256, 96, 256, 256, 256]),
        "sample-1-has-no-rows": run_seed(BUILT_IN, heights=[0, 256, 256, 256, 256, 256]),
        "sample-6-has-248-rows": run_seed(BUILT_IN, heights=[256] * 5 + [248]),
    }
    return seeds


def main():
    targets = {
        "ink_count": ink_count_seeds(),
        "statistics": statistics_seeds(),
        "number_text": number_text_seeds(),
        "analysis_run": analysis_run_seeds(),
    }
    for target, seeds in targets.items():
        folder = CORPUS / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
