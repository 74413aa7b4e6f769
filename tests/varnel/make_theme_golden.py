#!/usr/bin/python3
"""Writes theme_golden.inc: the palette sources the seed rules give for every
built-in palette, and the value base hue of colours near saturation 8, both
computed here independently of the program (the hue with the published HSLuv
package, python3-hsluv).

Run from this folder: /usr/bin/python3 make_theme_golden.py > theme_golden.inc
"""
import struct

import hsluv

SEEDS = [  # id, ember, ink, ink_soft, backdrop, ready, card
    ("solarized-light", 0xFF217AB9, 0xFF073642, 0xFF4C5F65, 0xFFFDF6E3, 0xFF1E6CA4, 0xFFFFF9E9),
    ("solarized-dark", 0xFF3794D6, 0xFFB9C6C4, 0xFFA5B1B1, 0xFF002B36, 0xFF5EA9DE, 0xFF0A3E49),
    ("catppuccin-latte", 0xFF8839EF, 0xFF4C4F69, 0xFF595C73, 0xFFEFF1F5, 0xFF127379, 0xFFF5F6FA),
    ("catppuccin-mocha", 0xFFCBA6F7, 0xFFCDD6F4, 0xFFA6ADC8, 0xFF1E1E2E, 0xFF94E2D5, 0xFF242436),
    ("one-dark", 0xFF61AFEF, 0xFFABB2BF, 0xFFABB2BF, 0xFF282C34, 0xFF56B6C2, 0xFF2C313C),
    ("dracula", 0xFFBD93F9, 0xFFF8F8F2, 0xFFA8B2D1, 0xFF282A36, 0xFF8BE9FD, 0xFF303341),
    ("monokai", 0xFFA6E22E, 0xFFF8F8F2, 0xFFB5B6A9, 0xFF272822, 0xFF66D9EF, 0xFF30312A),
    ("gruvbox-light", 0xFF427B58, 0xFF3C3836, 0xFF60564F, 0xFFFBF1C7, 0xFF076678, 0xFFF9F5D7),
    ("gruvbox-dark", 0xFF8EC07C, 0xFFEBDBB2, 0xFFBDAE93, 0xFF282828, 0xFFFABD2F, 0xFF32302F),
    ("naysayer", 0xFFD8B488, 0xFFD0C0A0, 0xFFB1A489, 0xFF052329, 0xFF40B0A0, 0xFF0B3039),
    ("sorvo-light", 0xFFAC4D24, 0xFF272522, 0xFF5C554A, 0xFFF7F4EE, 0xFF3D917E, 0xFFFFFCF7),
    ("sorvo-dark", 0xFFBE8B45, 0xFFE2E0DB, 0xFFAAA8A4, 0xFF18191C, 0xFF3D917E, 0xFF27292E),
    ("fenwix-light", 0xFF6544C7, 0xFF25212B, 0xFF625C67, 0xFFF7F4EE, 0xFF5331B4, 0xFFFFFDF8),
    ("fenwix-dark", 0xFF7C5CFF, 0xFFF3F6FF, 0xFFAEB8CE, 0xFF10131F, 0xFF947BFF, 0xFF202638),
]


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def blend(a, b, t):
    """a + (b - a) * t per channel in 32-bit floats, truncated toward zero."""
    t = f32(t)
    out = 0
    for shift in (24, 16, 8, 0):
        x, y = float((a >> shift) & 255), float((b >> shift) & 255)
        v = f32(x + f32(f32(y - x) * t))
        v = 0 if not v > 0 else 255 if v >= 255 else int(v)
        out |= v << shift
    return out


def dark(c):
    r, g, b = (c >> 16) & 255, (c >> 8) & 255, c & 255
    return f32(f32(f32(f32(f32(0.2126) * r) + f32(f32(0.7152) * g)) + f32(f32(0.0722) * b)) / 255.0) < 0.5


def alpha(c, a):
    return (c & 0xFFFFFF) | (a << 24)


def source(ember, ink, ink_soft, backdrop, ready, card):
    d = dark(backdrop)
    return [
        blend(backdrop, ember, 0.08 if d else 0.06),
        backdrop,
        alpha(ember, 63 if d else 76),
        card,
        ink,
        ink_soft,
        ember,
        0x8C000000 if d else alpha(blend(ink, backdrop, 0.3), 40),
        alpha(card, 91),
        blend(card, ink, 0.35),
        blend(ink_soft, ready, 0.5),
        ink,
        blend(card, ink, 0.2),
    ]


def hue_cases():
    """Colours whose HSLuv saturation lies near 8, with the expected base hue."""
    out = []
    for h in range(0, 360, 15):
        for l in (12, 35, 60, 85):
            for s in (6.5, 7.6, 7.9, 8.1, 8.4, 9.5):
                hexed = hsluv.hsluv_to_hex([h, s, l])
                hh, ss, ll = hsluv.hex_to_hsluv(hexed)
                if abs(ss - 8) < 1e-6:
                    continue
                expected = -1.0 if ll > 99.9999999 or ll < 1e-8 or ss < 8 else hh
                out.append((int(hexed[1:], 16) | 0xFF000000, ss, expected))
    return out


def main():
    print("// Made by make_theme_golden.py; do not edit.")
    print("struct Golden_Source {\n  const char* id;\n  ui::Color slots[13];\n};")
    print("constexpr Golden_Source golden_sources[] = {")
    for seed in SEEDS:
        values = ", ".join("0x%08X" % v for v in source(*seed[1:]))
        print('    {"%s", {%s}},' % (seed[0], values))
    print("};")
    print("struct Golden_Hue {\n  ui::Color color;\n  double saturation;\n  double hue;\n};")
    print("constexpr Golden_Hue golden_hues[] = {")
    for color, s, hue in hue_cases():
        print("    {0x%08X, %.12f, %.12f}," % (color, s, hue))
    print("};")


main()
