#!/usr/bin/python3
"""Writes Inkstat's six handwriting samples of 咖 and the program's icons.

    /usr/bin/python3 tools/make_samples.py [--out DIR]

DIR defaults to the samples/ folder beside this tools/ folder. The output is
sample1.bmp ... sample6.bmp (256 x 256, 24-bit, bottom-up, black on
white, each with an exact number of black pixels), inkstat.png (32 x 32,
4-bit palette), the icon of the window, and icons/inkstat-NxN.png, the
desktop's icons at 16, 48, 64, 128 and 256 pixels. The same command always writes the same bytes: every random
choice comes from a fixed seed per hand, and nothing depends on time or on
the order of a dictionary.

The shapes start from the stroke centre lines of 咖 in hanzi-writer-data
(tools/hanzi-writer-data/咖.json, Arphic Public License). Each hand moves and
resizes the three parts (口, 力, 口), bends and wobbles the strokes, and draws
them with its own pen; the pen width is then tuned and boundary pixels are
flipped so that the black pixel count is exact.
"""

import argparse
import json
import math
import pathlib
import struct

import numpy as np
from PIL import Image

TOOLS = pathlib.Path(__file__).resolve().parent
CHARACTER_DATA = TOOLS / "hanzi-writer-data" / "咖.json"

CARD = 256          # side of a sample in pixels
MAX_WIDTH = 228     # widest ink allowed, so that the card keeps a margin
MARGIN = 8          # least white border around the ink
OVERSAMPLE = 4      # strokes are drawn at 4x and shrunk, for smooth edges
HIRES = CARD * OVERSAMPLE

# Stroke numbers of the three parts, in the order of the character data.
LEFT_MOUTH = (0, 1, 2)
POWER = (3, 4)
RIGHT_MOUTH = (5, 6, 7)
PARTS = (LEFT_MOUTH, POWER, RIGHT_MOUTH)

# Each 口 as its left vertical, its top-and-right stroke and its bottom.
MOUTHS = ((0, 1, 2), (5, 6, 7))
# Strokes whose entry tick (the Kai font's small lead-in, which a pen would
# turn into a hook) is shortened: the 口 left verticals and the 力 sweep. The
# other 口 strokes lose theirs when the 口 is closed.
TICKED = (0, 4, 5)
# Strokes that thin out towards their end: the hook of 力 and its sweep.
TAPERED = (3, 4)
# The 力's hooked stroke, its sweep and the height of its horizontal.
POWER_HOOK = 3
SWEEP = 4
POWER_HORIZONTAL_Y = 452.0

# Each hand, in the data's 1024-unit box unless said otherwise:
#   seed      seed of all its random choices
#   height    ink height in pixels; squeeze, horizontal scale of the whole
#   rotate    rotation in degrees; rise, how much horizontals climb to the
#             right (a vertical shear); centre, card offset in pixels
#   parts     per part (left 口, 力, right 口): move dx, dy, scale sx, sy, and a
#             shear that leans its verticals (x moves by shear * height)
#   jitter    strength of the short-wave warp that reshapes each part
#   tick      share of the entry tick removed on the verticals and the sweep
#   mouth     how each 口 closes: where its top and bottom start against the
#             left vertical (join, + is to the right), how far its right
#             side reaches past the bottom (close), the share of the bottom
#             that runs on past the right side (over) and of the left
#             vertical below the bottom (foot)
#   hook      share of the 口's small end hook kept (0 drops it)
#   mast      share kept of the 力 sweep above its horizontal; sweep, share
#             kept of the sweep's last segment; sweep_bow, its curvature;
#             power_hook, share kept of the hook of 力
#   round     corner rounding; bow, sideways bend of long segments
#   warp      smooth elastic warp; wobble and shake, slow and fast sideways
#             wobble along each stroke
#   pressure  pen-pressure variation; nib, nib_angle, broad-nib contrast;
#             taper, share of the 力 strokes that thins out
#   rough     ragged edge, in pixels; count, the black pixel count
HANDS = (
    dict(seed=1101, height=212, squeeze=0.86, rotate=-1.5, rise=0.03, centre=(-2, 1),
         parts=((-34, -14, 1.00, 1.02, 0.04), (0, 0, 1.00, 1.00, 0.02),
                (0, -6, 0.96, 1.04, 0.00)),
         jitter=14, tick=0.6, mouth=(2, 6, 0.6, 0.6),
         hook=0.8, mast=0.85, sweep=0.9, sweep_bow=-0.02, power_hook=0.6,
         round=0.22, bow=0.04, warp=14, wobble=5, shake=2.4, pressure=0.18,
         nib=0.10, nib_angle=30, taper=0.5, rough=1.3, count=6720),
    dict(seed=2202, height=226, squeeze=0.80, rotate=1.0, rise=0.06, centre=(1, 0),
         parts=((-30, -70, 0.80, 0.78, -0.05), (-6, 0, 0.98, 1.04, 0.00),
                (-10, 20, 0.90, 0.92, 0.05)),
         jitter=16, tick=0.75, mouth=(-4, 0, 0.3, 0.4),
         hook=0.3, mast=1.1, sweep=1.0, sweep_bow=0.0, power_hook=0.75,
         round=0.15, bow=0.03, warp=10, wobble=3, shake=0.0, pressure=0.10,
         nib=0.0, nib_angle=0, taper=0.65, rough=0.0, count=5630),
    dict(seed=3303, height=210, squeeze=0.73, rotate=-0.5, rise=-0.02, centre=(0, -2),
         parts=((-20, -10, 1.00, 0.96, 0.00), (12, 10, 0.94, 0.96, -0.04),
                (-4, -20, 1.00, 1.02, 0.00)),
         jitter=18, tick=0.9, mouth=(6, 12, 0.8, 0.8),
         hook=1.0, mast=0.55, sweep=0.7, sweep_bow=-0.05, power_hook=0.5,
         round=0.28, bow=-0.05, warp=18, wobble=4, shake=0.0, pressure=0.15,
         nib=0.25, nib_angle=-35, taper=0.5, rough=0.0, count=5823),
    dict(seed=4404, height=224, squeeze=0.82, rotate=0.8, rise=0.06, centre=(-1, 0),
         parts=((-44, 40, 0.86, 0.96, 0.06), (0, -4, 1.02, 1.00, 0.03),
                (-2, 46, 0.94, 1.06, 0.06)),
         jitter=14, tick=0.65, mouth=(0, -6, 0.5, 0.3),
         hook=0.0, mast=1.0, sweep=1.15, sweep_bow=0.02, power_hook=0.65,
         round=0.30, bow=0.06, warp=12, wobble=4, shake=0.0, pressure=0.12,
         nib=0.05, nib_angle=0, taper=0.7, rough=0.0, count=6020),
    dict(seed=5505, height=207, squeeze=0.80, rotate=-1.0, rise=0.0, centre=(2, 1),
         parts=((-26, 4, 0.92, 0.82, -0.03), (6, 0, 0.98, 1.00, 0.00),
                (2, -4, 0.96, 0.86, -0.04)),
         jitter=12, tick=0.85, mouth=(3, 4, 0.9, 0.7),
         hook=0.6, mast=0.7, sweep=0.85, sweep_bow=-0.01, power_hook=0.8,
         round=0.12, bow=0.02, warp=16, wobble=3, shake=0.0, pressure=0.20,
         nib=0.30, nib_angle=45, taper=0.4, rough=0.0, count=5422),
    dict(seed=6606, height=218, squeeze=0.80, rotate=1.5, rise=0.04, centre=(0, -1),
         parts=((-40, -24, 0.92, 1.08, 0.02), (-8, 4, 1.00, 0.98, -0.02),
                (12, 8, 1.06, 1.10, 0.03)),
         jitter=16, tick=0.7, mouth=(-2, 10, 0.4, 0.9),
         hook=0.5, mast=0.95, sweep=1.05, sweep_bow=-0.03, power_hook=0.45,
         round=0.20, bow=-0.03, warp=20, wobble=5, shake=0.0, pressure=0.14,
         nib=0.15, nib_angle=-10, taper=0.6, rough=0.0, count=5902),
)

def load_medians():
    """The stroke centre lines in screen orientation (y down), 1024-unit box."""
    data = json.loads(CHARACTER_DATA.read_text(encoding="utf-8"))
    return [np.array([(x, 900.0 - y) for x, y in stroke], dtype=np.float64)
            for stroke in data["medians"]]


def smooth_noise_1d(rng, terms, wavelength):
    """A smooth function of arc length: a few sines of random phase."""
    waves = [(rng.uniform(0.6, 1.4) * wavelength, rng.uniform(0, 2 * math.pi),
              rng.uniform(0.5, 1.0)) for _ in range(terms)]
    norm = sum(a for _, _, a in waves)

    def value(s):
        return sum(a * np.sin(2 * math.pi * s / w + p) for w, p, a in waves) / norm
    return value


def smooth_warp(rng, amplitude, shortest=350.0, longest=900.0):
    """A smooth elastic displacement of the plane, in data units."""
    fields = []
    for _ in range(2):
        terms = []
        for _ in range(3):
            angle = rng.uniform(0, 2 * math.pi)
            wavelength = rng.uniform(shortest, longest)
            k = 2 * math.pi / wavelength
            terms.append((k * math.cos(angle), k * math.sin(angle),
                          rng.uniform(0, 2 * math.pi)))
        fields.append(terms)

    def apply(points):
        out = points.copy()
        for axis, terms in enumerate(fields):
            shift = sum(np.sin(kx * points[:, 0] + ky * points[:, 1] + p)
                        for kx, ky, p in terms) / len(terms)
            out[:, axis] += amplitude * shift
        return out
    return apply


def chaikin(points, cut, rounds=3):
    """Rounds the corners of an open polyline, keeping its end points."""
    for _ in range(rounds):
        a, b = points[:-1], points[1:]
        q = a + cut * (b - a)
        r = a + (1 - cut) * (b - a)
        inner = np.empty((2 * len(a), 2))
        inner[0::2], inner[1::2] = q, r
        points = np.vstack([points[:1], inner[1:-1], points[-1:]])
    return points


def resample(points, step):
    """Points every `step` units along a polyline, and their arc lengths."""
    seg = np.hypot(*np.diff(points, axis=0).T)
    arc = np.concatenate([[0.0], np.cumsum(seg)])
    total = arc[-1]
    s = np.linspace(0.0, total, max(2, int(math.ceil(total / step)) + 1))
    x = np.interp(s, arc, points[:, 0])
    y = np.interp(s, arc, points[:, 1])
    return np.column_stack([x, y]), s


def normals(points):
    d = np.gradient(points, axis=0)
    length = np.hypot(d[:, 0], d[:, 1])
    length[length == 0] = 1.0
    return np.column_stack([-d[:, 1], d[:, 0]]) / length[:, None], d


def close_mouth(strokes, mouth, hand, rng):
    """Joins the strokes of one 口 the way a pen does: the Kai centre lines
    stop short of each other, since the font's wide strokes still meet."""
    left, top, bottom = mouth
    join, close, over, foot = (v * rng.uniform(0.7, 1.3) for v in hand["mouth"])
    v = strokes[left]

    def left_x(y):
        return np.interp(y, v[:, 1], v[:, 0])

    for n in (top, bottom):
        p = strokes[n][1:]                       # drop the entry tick
        p[0, 0] = left_x(p[0, 1]) + join
        strokes[n] = p

    b = strokes[bottom]
    t = strokes[top]
    corner, end, hook = t[-3], t[-2], t[-1]
    bottom_y = np.interp(end[0], b[:, 0], b[:, 1])
    reach = (bottom_y + close - corner[1]) / (end[1] - corner[1])
    new_end = corner + reach * (end - corner)
    t[-1] = new_end + hand["hook"] * (hook - end)
    t[-2] = new_end
    if hand["hook"] <= 0.0:
        strokes[top] = t[:-1]

    right_x = np.interp(b[-1, 1], [corner[1], new_end[1]], [corner[0], new_end[0]])
    b[-1, 0] = right_x + over * (b[-1, 0] - right_x)
    foot_y = np.interp(v[-1, 0], b[:, 0], b[:, 1])
    v[-1] = v[-2] + (foot_y + foot * (v[-1, 1] - foot_y) - v[-2, 1]) / (
        v[-1, 1] - v[-2, 1]) * (v[-1] - v[-2])


def shape_strokes(hand, medians):
    """Centre lines of one hand's strokes, in data units, before placement."""
    rng = np.random.RandomState(hand["seed"])
    strokes = [m.copy() for m in medians]

    for n in TICKED:
        p = strokes[n]
        p[0] = p[0] + hand["tick"] * (p[1] - p[0])
    for mouth in MOUTHS:
        close_mouth(strokes, mouth, hand, rng)

    sweep = strokes[SWEEP]
    above = sweep[:, 1] < POWER_HORIZONTAL_Y
    sweep[above, 1] = POWER_HORIZONTAL_Y - hand["mast"] * (
        POWER_HORIZONTAL_Y - sweep[above, 1])
    sweep[-1] = sweep[-2] + hand["sweep"] * (sweep[-1] - sweep[-2])
    hooked = strokes[POWER_HOOK]
    hooked[-1] = hooked[-2] + hand["power_hook"] * (hooked[-1] - hooked[-2])

    # Each part gets its own short-wave warp, so that its strokes change
    # shape together and their joins stay joined.
    for part in PARTS:
        warp = smooth_warp(rng, hand["jitter"], 180.0, 420.0)
        for n in part:
            strokes[n] = warp(strokes[n])

    for part, (dx, dy, sx, sy, shear) in zip(PARTS, hand["parts"]):
        pts = np.vstack([strokes[n] for n in part])
        centre = (pts.min(axis=0) + pts.max(axis=0)) / 2
        for n in part:
            q = (strokes[n] - centre) * (sx, sy)
            q[:, 0] -= shear * q[:, 1]
            strokes[n] = q + centre + (dx, dy)

    shaped = []
    for n, p in enumerate(strokes):
        if n == SWEEP:
            # The sweep bends as one arc from end to end.
            chord = p[-1] - p[0]
            arc = np.concatenate([[0.0], np.cumsum(np.hypot(*np.diff(p, axis=0).T))])
            t = arc / arc[-1]
            side = np.array([-chord[1], chord[0]])
            p = p + hand["sweep_bow"] * 4 * (t * (1 - t))[:, None] * side
            shaped.append(chaikin(p, hand["round"]))
            continue
        # Bow each long segment sideways by a share of its length.
        bow = hand["bow"]
        bowed = [p[0]]
        for a, b in zip(p[:-1], p[1:]):
            d = b - a
            length = math.hypot(*d)
            if length > 60:
                bend = bow * rng.uniform(0.6, 1.2) * length
                mid = (a + b) / 2 + bend * np.array([-d[1], d[0]]) / length
                bowed.append(mid)
            bowed.append(b)
        shaped.append(chaikin(np.array(bowed), hand["round"]))
    return shaped, rng


def stroke_pen(hand, rng, n, points, arc):
    """Pen radius factor along a stroke: press, pressure, nib, taper."""
    total = arc[-1]
    t = arc / total
    pressure = smooth_noise_1d(rng, 3, 220.0)
    radius = 1.0 + hand["pressure"] * pressure(arc)
    radius *= 0.75 + 0.25 * np.clip(t / 0.06, 0.0, 1.0)       # touch-down
    if n in TAPERED:
        tail = hand["taper"]
        start = 1.0 - tail
        fade = np.clip((t - start) / tail, 0.0, 1.0)
        radius *= 1.0 - 0.65 * fade ** 1.5
    _, d = normals(points)
    angle = np.arctan2(d[:, 1], d[:, 0])
    radius *= 1.0 + hand["nib"] * np.cos(2 * (angle - math.radians(hand["nib_angle"])))
    return radius


def hand_paths(hand, medians):
    """Dense centre-line points (high-resolution pixels) and pen factors."""
    shaped, rng = shape_strokes(hand, medians)
    warp = smooth_warp(rng, hand["warp"])

    lines = []
    for n, line in enumerate(shaped):
        pts, arc = resample(line, 2.0)
        pts = warp(pts)
        nrm, _ = normals(pts)
        wobble = smooth_noise_1d(rng, 2, 260.0)(arc) * hand["wobble"]
        if hand["shake"] > 0:
            wobble += smooth_noise_1d(rng, 4, 45.0)(arc) * hand["shake"]
        pts = pts + nrm * wobble[:, None]
        lines.append((n, pts, arc))

    # Place: squeeze, rotate a little, scale to the target height, centre.
    allpts = np.vstack([p for _, p, _ in lines])
    centre = (allpts.min(axis=0) + allpts.max(axis=0)) / 2
    a = math.radians(hand["rotate"])
    rot = np.array([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]])

    def place_raw(p):
        q = (p - centre) * (hand["squeeze"], 1.0)
        q[:, 1] -= hand["rise"] * q[:, 0]
        return q @ rot.T

    placed = np.vstack([place_raw(p) for _, p, _ in lines])
    span = placed.max(axis=0) - placed.min(axis=0)
    mid = (placed.max(axis=0) + placed.min(axis=0)) / 2
    scale = (hand["height"] - 8.0) / span[1]          # leave room for the pen
    if span[0] * scale > MAX_WIDTH - 8.0:
        raise SystemExit(f"hand {hand['seed']}: {span[0] * scale + 8:.0f} px wide, "
                         f"more than {MAX_WIDTH}; squeeze it")
    offset = np.array([CARD / 2, CARD / 2]) + hand["centre"]

    result = []
    for n, p, arc in lines:
        q = ((place_raw(p) - mid) * scale + offset) * OVERSAMPLE
        pen = stroke_pen(hand, rng, n, p, arc)
        result.append((q, pen))
    return result, rng


def value_noise(rng, cells, size):
    """Smooth noise in [-1, 1] on a size x size grid, from a coarse lattice."""
    lattice = rng.uniform(-1.0, 1.0, (cells + 1, cells + 1))
    u = np.linspace(0, cells, size, endpoint=False)
    i = u.astype(int)
    f = u - i
    f = f * f * (3 - 2 * f)
    rows = lattice[i] * (1 - f)[:, None] + lattice[i + 1] * f[:, None]
    return rows[:, i] * (1 - f)[None, :] + rows[:, i + 1] * f[None, :]


def pen_field(paths, reach):
    """For each high-resolution pixel, the least distance to a pen centre
    divided by that pen's radius factor: ink lies where it is below the
    half width in high-resolution pixels."""
    field = np.full((HIRES, HIRES), np.inf)
    for pts, pen in paths:
        for (x, y), r in zip(pts, pen):
            w = int(math.ceil(reach * r)) + 2
            x0, x1 = max(0, int(x) - w), min(HIRES, int(x) + w + 1)
            y0, y1 = max(0, int(y) - w), min(HIRES, int(y) + w + 1)
            if x0 >= x1 or y0 >= y1:
                continue
            gx = np.arange(x0, x1) + 0.5 - x
            gy = np.arange(y0, y1) + 0.5 - y
            d = np.sqrt(gy[:, None] ** 2 + gx[None, :] ** 2) / r
            view = field[y0:y1, x0:x1]
            np.minimum(view, d, out=view)
    return field


def coverage(field, half_width):
    """Grey ink coverage (0 to 1) of each card pixel at a pen half width."""
    soft = np.clip(half_width - field + 0.5, 0.0, 1.0)
    return soft.reshape(CARD, OVERSAMPLE, CARD, OVERSAMPLE).mean(axis=(1, 3))


def exact_ink(grey, count):
    """Black where grey >= 0.5, then boundary pixels added (most covered
    first) or removed (least covered first) until `count` are black; ties go
    by position, top row first, then left to right."""
    flat = grey.ravel(order="C")
    black = flat >= 0.5
    have = int(black.sum())
    index = np.arange(flat.size)
    if have < count:
        candidates = index[~black]
        order = np.lexsort((candidates, -flat[candidates]))
        black[candidates[order[:count - have]]] = True
    elif have > count:
        candidates = index[black]
        order = np.lexsort((candidates, flat[candidates]))
        black[candidates[order[:have - count]]] = False
    return black.reshape(grey.shape)


def draw_hand(hand, medians):
    """One sample as a 256 x 256 array, True where black."""
    paths, rng = hand_paths(hand, medians)
    reach = 8.0 * OVERSAMPLE
    field = pen_field(paths, reach)
    if hand["rough"] > 0:
        # A ragged edge: fine and coarser noise, a share of the pen width.
        rough = 0.6 * value_noise(rng, 170, HIRES) + 0.4 * value_noise(rng, 60, HIRES)
        field = field + hand["rough"] * OVERSAMPLE * rough
    # The widest pen whose half-covered pixels stay under the count.
    lo, hi = 0.5, reach - 2.0
    for _ in range(50):
        mid = (lo + hi) / 2
        if int((coverage(field, mid) >= 0.5).sum()) < hand["count"]:
            lo = mid
        else:
            hi = mid
    black = exact_ink(coverage(field, lo), hand["count"])
    rows = np.flatnonzero(black.any(axis=1))
    cols = np.flatnonzero(black.any(axis=0))
    if min(rows[0], cols[0], CARD - 1 - rows[-1], CARD - 1 - cols[-1]) < MARGIN:
        raise SystemExit(f"hand {hand['seed']}: ink within {MARGIN} px of the edge")
    return black


def bmp_bytes(black):
    """A 24-bit bottom-up BI_RGB bitmap with the usual 54-byte headers."""
    pixels = np.where(black, 0, 255).astype(np.uint8)
    rows = np.repeat(pixels[::-1, :, None], 3, axis=2).tobytes()
    file_header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info_header = struct.pack("<IiiHHIIiiII", 40, CARD, CARD, 1, 24, 0,
                              len(rows), 3780, 3780, 0, 0)   # 96 dpi
    return file_header + info_header + rows


# The icon's 16-colour palette, by index; index 0 is transparent.
ICON_PALETTE = (
    (0, 0, 0),         # 0 transparent
    (14, 20, 44),      # 1 outline
    (26, 42, 104),     # 2 shadow side
    (38, 70, 160),     # 3 wall
    (62, 108, 214),    # 4 lit side
    (120, 164, 238),   # 5 roof edge
    (186, 212, 250),   # 6 glint
    (255, 222, 72),    # 7 window
    (255, 248, 184),   # 8 bright window
    (236, 150, 40),    # 9 warm window
    (22, 32, 76),      # 10 dark window
    (82, 86, 104),     # 11 kerb
    (150, 154, 170),   # 12 pavement
    (226, 54, 48),     # 13 mast light
    (90, 196, 232),    # 14 glass
    (255, 255, 255),   # 15 white
)
OUTLINE, SHADOW, WALL, LIT_SIDE, ROOF_EDGE, GLINT = 1, 2, 3, 4, 5, 6
DARK_WINDOW, KERB, PAVEMENT, MAST_LIGHT, GLASS = 10, 11, 12, 13, 14
# Window colours, taken in a fixed stride so the lit ones look scattered.
WINDOWS = (7, 8, 9, 7, 10, 7, 8, 10, 7, 9, 7, 10, 8)

# Buildings from back to front, by the side of the drawing: outline columns
# and roof row; the glass tower shows its unlit windows as glass. Halving the
# 32-pixel drawing would merge its outlines and windows into smudges, so the
# 16-pixel icon is a drawing of its own with the same buildings, one-pixel
# windows and a one-pixel mast light.
ICON_LAYOUTS = {
    32: dict(ground=29, window=2, stride=3, mast=14, buildings=(
        dict(left=1, right=10, top=9, glass=False),
        dict(left=20, right=30, top=6, glass=False),
        dict(left=8, right=20, top=2, glass=True),
        dict(left=0, right=8, top=17, glass=False),
        dict(left=24, right=31, top=15, glass=False),
    )),
    16: dict(ground=14, window=1, stride=2, mast=7, buildings=(
        dict(left=0, right=5, top=5, glass=False),
        dict(left=10, right=15, top=3, glass=False),
        dict(left=4, right=10, top=1, glass=True),
        dict(left=0, right=4, top=9, glass=False),
        dict(left=12, right=15, top=8, glass=False),
    )),
}
# The desktop's larger icons: (size, drawing, enlargement). Each is one of
# the drawings with every pixel repeated, so that it stays sharp pixel art.
ICON_ENLARGEMENTS = ((48, 16, 3), (64, 32, 2), (128, 32, 4), (256, 32, 8))


def draw_icon(side=32):
    """Pixel art of side x side: a group of blue buildings with lit windows."""
    layout = ICON_LAYOUTS[side]
    ground, window, stride = layout["ground"], layout["window"], layout["stride"]
    px = np.zeros((side, side), dtype=np.uint8)
    for number, building in enumerate(layout["buildings"]):
        l, r, t = building["left"], building["right"], building["top"]
        px[t:ground, l:r + 1] = OUTLINE
        px[t + 1:ground, l + 1:r] = WALL
        px[t + 1:ground, l + 1] = LIT_SIDE
        px[t + 1:ground, r - 1] = SHADOW
        px[t + 1, l + 1:r] = ROOF_EDGE
        px[t + 1, l + 1] = GLINT
        k = number * 5
        for y in range(t + 3, ground - 1, stride):
            for x in range(l + 2, r - window, stride):
                colour = WINDOWS[k % len(WINDOWS)]
                if building["glass"] and colour == DARK_WINDOW:
                    colour = GLASS
                px[y:y + window, x:x + window] = colour
                k += 3
    mast_foot = next(b["top"] for b in layout["buildings"] if b["glass"])
    px[0:mast_foot, layout["mast"]] = OUTLINE     # mast on the glass tower
    px[0, layout["mast"]] = MAST_LIGHT
    px[ground, :] = KERB
    px[ground + 1, :] = PAVEMENT
    return px


def icon_png(path, pixels):
    """Pixels as a 4-bit indexed PNG with index 0 transparent."""
    side = pixels.shape[0]
    image = Image.frombytes("P", (side, side), pixels.tobytes())
    image.putpalette([c for rgb in ICON_PALETTE for c in rgb])
    image.save(path, format="PNG", bits=4, transparency=0, optimize=False)


def desktop_icons():
    """The desktop's icons by side, 32 being the program's own icon."""
    icons = {side: draw_icon(side) for side in ICON_LAYOUTS}
    for side, drawing, factor in ICON_ENLARGEMENTS:
        icons[side] = np.kron(icons[drawing], np.ones((factor, factor), dtype=np.uint8))
    return icons


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path,
                        default=TOOLS.parent / "samples",
                        help="folder for the samples and the icons")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)

    medians = load_medians()
    samples = [bmp_bytes(draw_hand(hand, medians)) for hand in HANDS]
    for number, data in enumerate(samples, start=1):
        (args.out / f"sample{number}.bmp").write_bytes(data)
    icons = desktop_icons()
    icon_png(args.out / "inkstat.png", icons[32])
    (args.out / "icons").mkdir(exist_ok=True)
    for side in sorted(icons):
        if side != 32:
            icon_png(args.out / "icons" / f"inkstat-{side}x{side}.png", icons[side])


if __name__ == "__main__":
    main()
