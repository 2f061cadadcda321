#!/usr/bin/python3
"""Makes fonts/InkstatCaptions.ttf, the face of the window's captions.

The captions are Traditional Chinese at 8 points, 11 pixels on a 96-dpi
screen, where outline glyphs of this density blur. AR PL UMing TW carries
hand-drawn bitmap strikes at 11 to 16 pixels, so this keeps exactly the
characters of the captions in Unit1.ui, outlines and strikes alike, under a
family name of its own.

Source: AR PL UMing TW, /usr/share/fonts/truetype/arphic/uming.ttc from
Debian's fonts-arphic-uming 0.2.20080216.2-11 (Arphic Public License).
Run with Debian's python3 and python3-fonttools:

    /usr/bin/python3 tools/make_caption_font.py

The output is the same, byte for byte, on every run from the same source.
"""

import argparse
import io
import pathlib
import sys
import xml.etree.ElementTree as ET

from fontTools import subset
from fontTools.ttLib import TTCollection

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE = pathlib.Path("/usr/share/fonts/truetype/arphic/uming.ttc")
SOURCE_PACKAGE = "fonts-arphic-uming"
SOURCE_VERSION = "0.2.20080216.2-11"
SOURCE_FAMILY = "AR PL UMing TW"
FAMILY = "Inkstat Captions"
POSTSCRIPT_NAME = "InkstatCaptions"
# The licence asks for the date of a change in the changed file. It is the
# date this subset's recipe last changed, not that of a run.
CHANGED_ON = "2026-12-21"
# The sizes, in pixels, at which the captions are drawn from the strikes:
# 8 points at 1x and at 1.5x on a 96-dpi screen.
REQUIRED_STRIKES = (11, 16)


def caption_characters(ui_file):
    """Every character of the window's labels, in code-point order."""
    form = ET.parse(ui_file).getroot()
    characters = set()
    for widget in form.iter("widget"):
        if widget.get("class") != "QLabel":
            continue
        for prop in widget.findall("property"):
            if prop.get("name") == "text":
                characters.update(prop.findtext("string", default=""))
    characters -= set(" \t\n")
    if not characters:
        sys.exit(f"{ui_file}: no label text found")
    return "".join(sorted(characters))


def source_face(source):
    collection = TTCollection(str(source), recalcTimestamp=False)
    for face in collection.fonts:
        if face["name"].getDebugName(1) == SOURCE_FAMILY:
            return face
    sys.exit(f"{source}: no face named {SOURCE_FAMILY}")


def rename(face, characters):
    notice = (f"Subset of {SOURCE_FAMILY} (Debian {SOURCE_PACKAGE} {SOURCE_VERSION}) "
              f"to the characters {characters}, outlines and bitmap strikes, "
              f"renamed {FAMILY}; made by tools/make_caption_font.py of Inkstat, "
              f"{CHANGED_ON}.")
    names = face["name"]
    copyright_notice = names.getDebugName(0)
    # The source holds the licence's whole text here, twice the size of the
    # glyphs; it travels beside the font as ARPHICPL.TXT instead.
    licence_notice = ("Arphic Public License; its text, ARPHICPL.TXT, comes with "
                      "this font.")
    licence_address = names.getDebugName(11)
    names.names = []
    for name_id, text in ((0, copyright_notice), (1, FAMILY), (2, "Regular"),
                          (3, f"{POSTSCRIPT_NAME} {SOURCE_VERSION}"), (4, FAMILY),
                          (5, f"Version {SOURCE_VERSION}"), (6, POSTSCRIPT_NAME),
                          (10, notice), (11, licence_address), (13, licence_notice)):
        if text:
            names.setName(text, name_id, 3, 1, 0x409)


def check_strikes(face, characters):
    cmap = face.getBestCmap()
    wanted = {cmap[ord(c)] for c in characters}
    strikes = {}
    for strike in face["EBLC"].strikes:
        names = set()
        for table in strike.indexSubTables:
            names.update(table.names)
        strikes[strike.bitmapSizeTable.ppemY] = names
    for size in REQUIRED_STRIKES:
        missing = wanted - strikes.get(size, set())
        if missing:
            sys.exit(f"no {size}-pixel bitmap for {sorted(missing)}")


def make(source, ui_file):
    characters = caption_characters(ui_file)
    if not source.exists():
        sys.exit(f"{source} is missing: apt-get install --no-remove --no-install-recommends {SOURCE_PACKAGE}")
    face = source_face(source)
    missing = [c for c in characters if ord(c) not in face.getBestCmap()]
    if missing:
        sys.exit(f"{SOURCE_FAMILY} lacks {''.join(missing)}")

    options = subset.Options()
    options.drop_tables = [t for t in options.drop_tables if t not in ("EBDT", "EBLC", "EBSC")]
    # FontForge's private tables say nothing to a renderer.
    options.drop_tables += ["FFTM", "BDF"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.layout_features = ["*"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=characters)
    subsetter.subset(face)

    rename(face, characters)
    check_strikes(face, characters)
    # The creation date stays the source's; the modification date follows
    # it rather than the clock, so that runs agree.
    face["head"].modified = face["head"].created
    face.recalcTimestamp = False
    out = io.BytesIO()
    face.save(out, reorderTables=True)
    return out.getvalue(), characters


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=pathlib.Path, default=SOURCE)
    parser.add_argument("--ui", type=pathlib.Path, default=ROOT / "ui" / "Unit1.ui")
    parser.add_argument("--output", type=pathlib.Path,
                        default=ROOT / "fonts" / "InkstatCaptions.ttf")
    args = parser.parse_args()
    data, characters = make(args.source, args.ui)
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_bytes(data)
    print(f"{args.output}: {len(data)} bytes, {len(characters)} characters: {characters}")


if __name__ == "__main__":
    main()
