#!/usr/bin/python3
"""Writes value_colors_golden.inc: the hue each sample value hashes to and its
colour at the two lightnesses before the contrast repair, computed here
independently of the program (the colour with the published HSLuv package,
python3-hsluv).

Run from this folder: /usr/bin/python3 make_value_colors_golden.py > value_colors_golden.inc
"""
import hsluv

VALUES = ["ui", "backend", "medium", "hard", "", "\u00e9t\u00e9", "docs", "infra"]
MASK = (1 << 64) - 1


def hue_of(text):
    h = 0xCBF29CE484222325
    for b in text.encode("utf-8"):
        h ^= b
        h = (h * 0x100000001B3) & MASK
    k = h ^ (h >> 33)
    k = (k * 0xFF51AFD7ED558CCD) & MASK
    k ^= k >> 33
    k = (k * 0xC4CEB9FE1A85EC53) & MASK
    return (k >> 40) / float(1 << 24) * 360.0


def channel(c):
    c = min(max(c, 0.0), 1.0) * 255.0
    return int(c + 0.5)  # half away from zero for non-negative values


def color(hue, lightness):
    r, g, b = hsluv.hsluv_to_rgb([hue, 85.0, lightness])
    return 0xFF000000 | channel(r) << 16 | channel(g) << 8 | channel(b)


def c_string(text):
    return '"' + "".join(ch if ord(ch) < 128 else "".join("\\x%02x" % b for b in ch.encode("utf-8")) for ch in text) + '"'


print("// Made by make_value_colors_golden.py; do not edit.")
print("struct Golden_Value {")
print("  const char* value;")
print("  double hue;")
print("  ui::Color on_dark, on_light;  // lightness 76 and 42, before the contrast repair")
print("};")
print("constexpr Golden_Value golden_values[] = {")
for v in VALUES:
    h = hue_of(v)
    print("    {%s, %.17g, 0x%08X, 0x%08X}," % (c_string(v), h, color(h, 76.0), color(h, 42.0)))
print("};")
