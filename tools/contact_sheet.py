#!/usr/bin/python3
"""Renders the six samples and the icon (enlarged) onto one PNG for review.

    /usr/bin/python3 tools/contact_sheet.py OUTPUT.png [--samples DIR] [--zoom N]

Each sample is shown N times enlarged (default 1) with its number, black
pixel count and ink height and width; the icon is shown 8 times enlarged
and at its own size. The sheet is a look-at aid only: write it outside the
source tree.
"""

import argparse
import pathlib

import numpy as np
from PIL import Image, ImageDraw

TOOLS = pathlib.Path(__file__).resolve().parent


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", type=pathlib.Path)
    parser.add_argument("--samples", type=pathlib.Path,
                        default=TOOLS.parent / "samples")
    parser.add_argument("--zoom", type=int, default=1,
                        help="enlargement of the samples")
    args = parser.parse_args()

    pad, label, side = 12, 18, 256 * args.zoom
    sheet = Image.new("RGB", (4 * (side + pad) + pad, 2 * (side + label + pad) + pad),
                      (200, 200, 205))
    draw = ImageDraw.Draw(sheet)
    for n in range(1, 7):
        image = Image.open(args.samples / f"sample{n}.bmp").convert("RGB")
        ink = np.asarray(image)[:, :, 0] == 0
        rows = np.flatnonzero(ink.any(axis=1))
        cols = np.flatnonzero(ink.any(axis=0))
        x = pad + ((n - 1) % 4) * (side + pad)
        y = pad + ((n - 1) // 4) * (side + label + pad)
        draw.text((x, y), f"sample{n}: {int(ink.sum())} black, ink "
                  f"{rows[-1] - rows[0] + 1} tall, {cols[-1] - cols[0] + 1} wide",
                  fill=(0, 0, 0))
        sheet.paste(image.resize((side, side), Image.NEAREST), (x, y + label))

    icon = Image.open(args.samples / "inkstat.png").convert("RGBA")
    x = pad + 2 * (side + pad)
    y = pad + (side + label + pad)
    draw.text((x, y), "inkstat.png at 8x and 1x", fill=(0, 0, 0))
    big = icon.resize((256, 256), Image.NEAREST)
    sheet.paste(big, (x, y + label), big)
    sheet.paste(icon, (x + 256 + pad, y + label), icon)
    sheet.save(args.output)


if __name__ == "__main__":
    main()
