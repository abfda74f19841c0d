#!/usr/bin/env python3
"""Cuts the launcher's Japanese font: the Japanese face of a Noto Sans CJK collection, kept to the ranges the
launcher loads (Latin-1, CJK punctuation, kana, half- and full-width forms and the unified ideographs)."""
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection

RANGES = [(0x0020, 0x00FF), (0x3000, 0x30FF), (0x31F0, 0x31FF), (0xFF00, 0xFFEF), (0xFFFD, 0xFFFD),
          (0x4E00, 0x9FAF)]


def main(src, dst):
    collection = TTCollection(src)
    font = collection.fonts[0]
    for candidate in collection.fonts:
        name = candidate["name"].getDebugName(1) or ""
        if name.endswith(" JP"):
            font = candidate
            break
    options = subset.Options()
    options.layout_features = []
    options.hinting = False
    options.name_IDs = ["*"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[c for lo, hi in RANGES for c in range(lo, hi + 1)])
    subsetter.subset(font)
    font.save(dst)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
