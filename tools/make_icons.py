#!/usr/bin/env python3
"""Draws the Quillstone product icon and writes every file made from it.

The picture is a cream quill lying across a sage pebble on an ink-blue field. It is vector geometry,
rendered afresh at every size (with less detail at the smallest ones) so that 16 x 16 stays legible,
and every pixel is opaque.

Outputs, relative to the repository root:
  resources/icon-group/{32,16,24,48,64,256}.png  the executable's icon group images
  resources/icons/32x32.png, 128x128.png, 128x128@2x.png, icon.icns, icon.ico
  src/manifest/default_icon_rgba.inc             the 32 x 32 image as RGBA bytes for the C++ table

Standard library only, and deterministic: running it twice writes identical bytes.
Usage: python3 tools/make_icons.py [repository-root]
"""

import math
import struct
import sys
import zlib
from pathlib import Path

# The order of the Windows icon group; the .ico file keeps it too.
GROUP_SIZES = (32, 16, 24, 48, 64, 256)

# --------------------------------------------------------------------------------------------------------
# Colour


def srgb_to_linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def linear_to_srgb8(c):
    c = min(max(c, 0.0), 1.0)
    s = 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1.0 / 2.4) - 0.055
    return int(round(s * 255.0))


def rgb(hex_code):
    return tuple(srgb_to_linear(int(hex_code[i:i + 2], 16)) for i in (1, 3, 5))


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def linear_gradient(c0, c1, p0, p1):
    """Paint varying from c0 at point p0 to c1 at point p1 (unit coordinates)."""
    dx, dy = p1[0] - p0[0], p1[1] - p0[1]
    length2 = dx * dx + dy * dy

    def paint(x, y):
        return mix(c0, c1, ((x - p0[0]) * dx + (y - p0[1]) * dy) / length2)

    return paint


def solid(c):
    return lambda x, y: c


INK_TOP = rgb("#2E3F66")
INK_BOTTOM = rgb("#141B2E")
STONE_LIGHT = rgb("#72BCA9")
STONE_DARK = rgb("#2A6668")
STONE_SHADOW = rgb("#0A0F1C")
STONE_SHINE = rgb("#D8F0E6")
VANE_LIGHT = rgb("#FFF8EA")
VANE_SHADE = rgb("#E5D2AE")
VANE_SHADE_DEEP = rgb("#C9AF84")
SHAFT = rgb("#B5823F")
NIB_LIGHT = rgb("#E9C071")
NIB_DARK = rgb("#9A6428")
INK_STROKE = rgb("#1B2540")

# --------------------------------------------------------------------------------------------------------
# Geometry, in unit coordinates: x to the right, y downwards, the icon square is [0, 1] x [0, 1].


def cubic(p0, p1, p2, p3, t):
    u = 1.0 - t
    a, b, c, d = u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t
    return (a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0], a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1])


def cubic_tangent(p0, p1, p2, p3, t):
    u = 1.0 - t
    a, b, c = 3 * u * u, 6 * u * t, 3 * t * t
    dx = a * (p1[0] - p0[0]) + b * (p2[0] - p1[0]) + c * (p3[0] - p2[0])
    dy = a * (p1[1] - p0[1]) + b * (p2[1] - p1[1]) + c * (p3[1] - p2[1])
    n = math.hypot(dx, dy)
    return dx / n, dy / n


def superellipse(cx, cy, rx, ry, exponent, angle, steps, belly=0.0):
    """A pebble: a rotated superellipse, flattened to a polygon."""
    ca, sa = math.cos(angle), math.sin(angle)
    points = []
    for i in range(steps):
        th = 2 * math.pi * i / steps
        c, s = math.cos(th), math.sin(th)
        x = rx * math.copysign(abs(c) ** (2.0 / exponent), c)
        y = ry * math.copysign(abs(s) ** (2.0 / exponent), s)
        y *= 1.0 + belly * (s > 0)  # fuller underneath, the way a pebble rests
        points.append((cx + x * ca - y * sa, cy + x * sa + y * ca))
    return points


def ellipse(cx, cy, rx, ry, angle, steps):
    return superellipse(cx, cy, rx, ry, 2.0, angle, steps)


# The quill's spine, from the nib (t = 0) to the tip of the feather (t = 1).
SPINE = ((0.150, 0.905), (0.380, 0.640), (0.560, 0.330), (0.880, 0.095))
VANE_START = 0.30


def spine_point(t):
    return cubic(*SPINE, t)


def spine_normal(t):
    tx, ty = cubic_tangent(*SPINE, t)
    return -ty, tx  # points up-left of the spine


def vane_width(u, peak):
    """Width of one vane at u in [0, 1] along the feathered part: quick rise, long body, rounded tip."""
    if u <= 0.0 or u >= 1.0:
        return 0.0
    return peak * math.sin(math.pi * u ** 0.72) ** 0.55


def notched(u, notches):
    """Barbs that have split apart: each notch narrows the vane gradually, then it springs back."""
    for start, length, depth in notches:
        if start <= u < start + length:
            return 1.0 - depth * (u - start) / length
    return 1.0


def vane(side, peak, notches, steps):
    """One half of the feather: between the spine and its edge, `side` +1 upper-left, -1 lower-right."""
    ts = [VANE_START + (1.0 - VANE_START) * i / steps for i in range(steps + 1)]
    # Sample both sides of every notch's spring-back so the edge jumps there instead of sloping.
    for start, length, _ in notches:
        for u in (start, start + length - 1e-6, start + length):
            ts.append(VANE_START + (1.0 - VANE_START) * u)
    ts = sorted(set(ts))
    edge = []
    for t in ts:
        u = (t - VANE_START) / (1.0 - VANE_START)
        w = vane_width(u, peak) * notched(u, notches)
        (x, y), (nx, ny) = spine_point(t), spine_normal(t)
        edge.append((x + side * nx * w, y + side * ny * w))
    inner = [spine_point(t) for t in reversed(ts)]
    return edge + inner


def stroke_along_spine(t0, t1, width_at, steps):
    """A band centred on the spine between t0 and t1 with the given width function of t."""
    left, right = [], []
    for i in range(steps + 1):
        t = t0 + (t1 - t0) * i / steps
        (x, y), (nx, ny) = spine_point(t), spine_normal(t)
        h = width_at(t) / 2.0
        left.append((x + nx * h, y + ny * h))
        right.append((x - nx * h, y - ny * h))
    return left + list(reversed(right))


def ink_stroke(steps, width):
    """The line the quill has just written across the pebble, thick in the middle, fine at both ends."""
    p = ((0.150, 0.905), (0.330, 0.930), (0.520, 0.770), (0.780, 0.810))
    top, bottom = [], []
    for i in range(steps + 1):
        t = i / steps
        (x, y), (tx, ty) = cubic(*p, t), cubic_tangent(*p, t)
        h = width * math.sin(math.pi * t) ** 0.8 / 2.0
        top.append((x - ty * h, y + tx * h))
        bottom.append((x + ty * h, y - tx * h))
    return top + list(reversed(bottom))


def scene(size):
    """The layers to paint at this pixel size, bottom first: (polygons, paint, opacity)."""
    px = 1.0 / size  # one pixel, in unit coordinates
    small = size <= 24
    detailed = size >= 48
    steps = 48 + size // 2

    def pebble(dy, grow):
        return superellipse(0.50, 0.610 + dy, 0.410 + grow, 0.280 + grow, 2.4, math.radians(-7),
                            steps * 2, belly=0.12)

    stone = pebble(0.0, 0.0)
    layers = []

    # A soft shadow under the pebble, built from a few widening translucent rings.
    if not small:
        for i in range(4):
            layers.append(([pebble(0.020, 0.012 * (i + 1))], solid(STONE_SHADOW), 0.16))

    layers.append(([stone], linear_gradient(STONE_LIGHT, STONE_DARK, (0.38, 0.33), (0.60, 0.93)), 1.0))
    if detailed:
        shine = ellipse(0.34, 0.45, 0.15, 0.055, math.radians(-18), steps)
        layers.append(([shine], solid(STONE_SHINE), 0.28))
        layers.append(([ink_stroke(steps, 0.022)], solid(INK_STROKE), 0.85))

    # Wider vanes at the small sizes so the feather keeps its body when a pixel is a big part of it.
    upper_peak, lower_peak = (0.125, 0.105) if small else (0.115, 0.090)
    upper_notches = [(0.30, 0.07, 0.45), (0.58, 0.06, 0.40)] if detailed else []
    lower_notches = [(0.44, 0.07, 0.50)] if detailed else ([(0.45, 0.09, 0.45)] if not small else [])
    layers.append(([vane(+1, upper_peak, upper_notches, steps)],
                   linear_gradient(VANE_LIGHT, VANE_SHADE, (0.55, 0.20), (0.75, 0.45)), 1.0))
    layers.append(([vane(-1, lower_peak, lower_notches, steps)],
                   linear_gradient(VANE_SHADE, VANE_SHADE_DEEP, (0.55, 0.35), (0.80, 0.50)), 1.0))

    # The shaft: a pointed nib at t = 0, a bare barrel, then a fine rachis running up the feather. It
    # never gets thinner than a pixel, or the small sizes would lose the barrel altogether.
    def shaft_width(t):
        if t < 0.07:
            return max(0.034, 1.1 * px) * t / 0.07
        return max(0.034 - 0.030 * (t - 0.07) / 0.90, 0.9 * px if t < VANE_START + 0.05 else 0.0)

    shaft_end = 0.97 if not small else VANE_START + 0.06
    layers.append(([stroke_along_spine(0.0, shaft_end, shaft_width, steps)],
                   linear_gradient(NIB_LIGHT, NIB_DARK, (0.30, 0.70), (0.10, 0.95)), 1.0))
    if not small:
        layers.append(([stroke_along_spine(VANE_START, 0.97, lambda t: 0.35 * shaft_width(t), steps)],
                       solid(SHAFT), 0.55))
    return layers


# --------------------------------------------------------------------------------------------------------
# Rasteriser: nonzero-winding polygon fill. Each pixel row is sampled on several sub-rows, and along each
# sub-row the covered length inside every pixel is exact, so edges come out smooth in both directions.


def coverage(polygons, size, sub_rows):
    cov = [0.0] * (size * size)
    edges = []
    for poly in polygons:
        n = len(poly)
        for i in range(n):
            (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % n]
            if y0 != y1:
                edges.append((x0 * size, y0 * size, x1 * size, y1 * size))
    weight = 1.0 / sub_rows
    for row in range(size):
        base = row * size
        for k in range(sub_rows):
            ys = row + (k + 0.5) / sub_rows
            crossings = []
            for x0, y0, x1, y1 in edges:
                if (y0 <= ys < y1) or (y1 <= ys < y0):
                    crossings.append((x0 + (ys - y0) * (x1 - x0) / (y1 - y0), 1 if y1 > y0 else -1))
            if not crossings:
                continue
            crossings.sort()
            winding = 0
            for x, direction in crossings:
                if winding == 0:
                    start = x
                winding += direction
                if winding == 0:
                    add_span(cov, base, size, start, x, weight)
    return cov


def add_span(cov, base, size, xa, xb, weight):
    xa, xb = max(xa, 0.0), min(xb, float(size))
    if xb <= xa:
        return
    ia, ib = int(xa), int(xb)
    if ia == ib:
        cov[base + ia] += (xb - xa) * weight
        return
    cov[base + ia] += (ia + 1 - xa) * weight
    for i in range(ia + 1, ib):
        cov[base + i] += weight
    if ib < size:
        cov[base + ib] += (xb - ib) * weight


def render(size):
    """The icon at size x size: a list of rows of opaque RGBA bytes."""
    sub_rows = 16 if size <= 64 else (8 if size <= 128 else 4)
    background = linear_gradient(INK_TOP, INK_BOTTOM, (0.2, 0.0), (0.8, 1.0))
    centres = [(i + 0.5) / size for i in range(size)]
    canvas = [background(centres[i % size], centres[i // size]) for i in range(size * size)]
    for polygons, paint, opacity in scene(size):
        cov = coverage(polygons, size, sub_rows)
        for i, c in enumerate(cov):
            if c <= 0.0:
                continue
            a = min(c, 1.0) * opacity
            canvas[i] = mix(canvas[i], paint(centres[i % size], centres[i // size]), a)
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r, g, b = canvas[y * size + x]
            row += bytes((linear_to_srgb8(r), linear_to_srgb8(g), linear_to_srgb8(b), 255))
        rows.append(bytes(row))
    return rows


# --------------------------------------------------------------------------------------------------------
# File formats


def png(rows):
    """An 8-bit RGBA (colour type 6) PNG with no ancillary chunks."""
    height, width = len(rows), len(rows[0]) // 4

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(entries):
    """An icon directory whose images are PNG streams; a 256-pixel side is written as 0."""
    header = struct.pack("<HHH", 0, 1, len(entries))
    offset = len(header) + 16 * len(entries)
    directory, images = b"", b""
    for size, data in entries:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        images += data
        offset += len(data)
    return header + directory + images


def icns(entries):
    """An Apple icon family of PNG entries: (four-character type, PNG bytes)."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def rgba_include(rows):
    pixels = b"".join(rows)
    lines = ["// Generated by tools/make_icons.py from resources/icon-group/32.png; do not edit.",
             "// 32 x 32 pixels, rows top to bottom, R, G, B, A per pixel, not premultiplied."]
    for i in range(0, len(pixels), 16):
        lines.append(", ".join(str(b) for b in pixels[i:i + 16]) + ",")
    return "\n".join(lines) + "\n"


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    images = {}
    for size in sorted(set(GROUP_SIZES) | {128, 512}):
        rows = render(size)
        images[size] = (rows, png(rows))

    outputs = {f"resources/icon-group/{s}.png": images[s][1] for s in GROUP_SIZES}
    outputs["resources/icons/32x32.png"] = images[32][1]
    outputs["resources/icons/128x128.png"] = images[128][1]
    outputs["resources/icons/128x128@2x.png"] = images[256][1]
    outputs["resources/icons/icon.ico"] = ico([(s, images[s][1]) for s in GROUP_SIZES])
    outputs["resources/icons/icon.icns"] = icns([
        (b"icp4", images[16][1]), (b"icp5", images[32][1]), (b"icp6", images[64][1]),
        (b"ic07", images[128][1]), (b"ic08", images[256][1]), (b"ic09", images[512][1]),
        (b"ic11", images[32][1]), (b"ic12", images[64][1]), (b"ic13", images[256][1]),
        (b"ic14", images[512][1]),
    ])
    outputs["src/manifest/default_icon_rgba.inc"] = rgba_include(images[32][0]).encode("ascii")

    for relative, data in outputs.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print(f"wrote {relative} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
