#!/usr/bin/python3
# Writes TolvanTestMono.ttf beside this file: a monospaced font that the font matcher does not
# take for one, as many real monospaced fonts are not (Noto Sans Mono among them). Every
# printable ASCII character has one advance, as on a terminal's grid, but the font also holds a
# ligature glyph twice as wide and one a cell and a half wide, so fontconfig counts more than one
# advance and marks it proportional. Its lines are as tall as Noto Sans Mono's (1.362 em), taller
# than DejaVu Sans Mono's. The outlines are DejaVu Sans Mono's (the Bitstream Vera licence in
# LICENSE-TolvanTestMono.txt; a modified font must be renamed, hence its own name).
#
# Run by hand after changing it (needs the Debian package python3-fonttools); the tests only
# read the font it wrote.
import copy
import os

from fontTools import subset
from fontTools.ttLib import TTFont

here = os.path.dirname(os.path.abspath(__file__))
source = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"

options = subset.Options()
options.name_IDs = []
options.notdef_outline = True
options.hinting = True
options.layout_features = []
font = TTFont(source)
subsetter = subset.Subsetter(options)
subsetter.populate(unicodes=range(0x20, 0x7F))
subsetter.subset(font)

cell = font["hmtx"]["W"][0]
glyf, hmtx = font["glyf"], font["hmtx"]
order = font.getGlyphOrder()
# Two glyphs of other widths, mapped to characters DejaVu Sans has, so this font is never the only
# one to draw them: the Latin ligature DŽ twice a cell wide and Ƣ a cell and a half.
for name, code, copied, advance in (("uni01C4", 0x01C4, "D", 2 * cell),
                                    ("uni01A2", 0x01A2, "O", cell * 3 // 2)):
    glyf[name] = copy.deepcopy(glyf[copied])
    hmtx[name] = (advance, hmtx[copied][1])
    if name not in order:
        order.append(name)
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap[code] = name
font.setGlyphOrder(order)
font["maxp"].numGlyphs = len(order)
font["hhea"].advanceWidthMax = 2 * cell

# Lines of 1.362 em, as Noto Sans Mono's.
units = font["head"].unitsPerEm
ascent, descent = round(1.069 * units), round(0.293 * units)
font["hhea"].ascent, font["hhea"].descent, font["hhea"].lineGap = ascent, -descent, 0
os2 = font["OS/2"]
os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = ascent, -descent, 0
os2.usWinAscent, os2.usWinDescent = ascent, descent
if os2.version < 4:
    os2.version = 4
    os2.sxHeight = font["glyf"]["x"].yMax
    os2.sCapHeight = font["glyf"]["H"].yMax
    os2.usDefaultChar, os2.usBreakChar, os2.usMaxContext = 0, 0x20, 1
os2.fsSelection |= 1 << 7  # use the typographic metrics
os2.ulCodePageRange1, os2.ulCodePageRange2 = 1, 0  # Latin 1

family = "Tolvan Test Mono"
name = font["name"]
notice = ("Copyright (c) 2003 by Bitstream, Inc. All Rights Reserved. Bitstream Vera is a "
          "trademark of Bitstream, Inc. DejaVu changes are in public domain. Modified for "
          "Tolvan's tests; see LICENSE-TolvanTestMono.txt.")
name.names = []
for nameID, value in ((0, notice), (1, family), (2, "Regular"), (3, family + " Regular"),
                      (4, family + " Regular"), (5, "Version 1.0"), (6, "TolvanTestMono-Regular"),
                      (13, "See LICENSE-TolvanTestMono.txt")):
    name.setName(value, nameID, 3, 1, 0x409)
    name.setName(value, nameID, 1, 0, 0)
font.save(os.path.join(here, "TolvanTestMono.ttf"))
