#!/usr/bin/python3
"""Draws the GUI's pictures at build time: the program icon (an .ico with
32-bit images of 16, 24, 32, 48, 64 and 256 pixels) and the logo (a 504 x 332
PNG, 8-bit grey with alpha). Both are the project's own drawing: a ring with a
tail (the Q of Quarnel) around three level bars, made from circles and
rectangles and smoothed by supersampling.

usage: make_art.py ICON.ico LOGO.png
"""
import math
import struct
import sys
import zlib

SS = 4  # supersampling per axis


def coverage(size, shapes):
    """Alpha (0..1) per pixel of a square `size`, for shapes in unit coordinates."""
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            hit = 0
            for sy in range(SS):
                for sx in range(SS):
                    u = (x + (sx + 0.5) / SS) / size
                    v = (y + (sy + 0.5) / SS) / size
                    if any(s(u, v) for s in shapes):
                        hit += 1
            row.append(hit / (SS * SS))
        out.append(row)
    return out


def rounded_square(r):
    def inside(u, v):
        dx = max(abs(u - 0.5) - (0.5 - r), 0)
        dy = max(abs(v - 0.5) - (0.5 - r), 0)
        return dx * dx + dy * dy <= r * r
    return inside


def ring(cx, cy, r_out, r_in):
    def inside(u, v):
        d = math.hypot(u - cx, v - cy)
        return r_in <= d <= r_out
    return inside


def bar(x0, y0, x1, y1):
    return lambda u, v: x0 <= u <= x1 and y0 <= v <= y1


def tail(x0, y0, x1, y1, width):
    def inside(u, v):
        dx, dy = x1 - x0, y1 - y0
        t = max(0, min(1, ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(u - (x0 + t * dx), v - (y0 + t * dy)) <= width / 2
    return inside


MARK = [
    ring(0.48, 0.48, 0.34, 0.25),
    tail(0.66, 0.66, 0.84, 0.84, 0.09),
    bar(0.36, 0.42, 0.41, 0.56),
    bar(0.455, 0.33, 0.505, 0.64),
    bar(0.55, 0.39, 0.60, 0.58),
]


def icon_pixels(size):
    """BGRA rows, top to bottom: white mark on the accent blue."""
    back = coverage(size, [rounded_square(0.2)])
    mark = coverage(size, MARK)
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            a = back[y][x]
            m = mark[y][x] * (1 if a > 0 else 0)
            r = 36 + (255 - 36) * m
            g = 86 + (255 - 86) * m
            b = 211 + (255 - 211) * m
            row += bytes((int(b + 0.5), int(g + 0.5), int(r + 0.5), int(a * 255 + 0.5)))
        rows.append(bytes(row))
    return rows


def ico_entry(size):
    rows = icon_pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(reversed(rows))  # bottom-up
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # alpha decides; the mask is all opaque
    return header + xor + mask


def write_ico(path):
    sizes = [16, 24, 32, 48, 64, 256]
    images = [ico_entry(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_logo(path, width=504, height=332):
    mark_size = 280
    mark = coverage(mark_size, MARK)
    ox, oy = (width - mark_size) // 2, (height - mark_size) // 2
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # no filter
        for x in range(width):
            a = 0.0
            if ox <= x < ox + mark_size and oy <= y < oy + mark_size:
                a = mark[y - oy][x - ox]
            raw += bytes((51, int(a * 255 + 0.5)))  # dark grey, alpha from the mark
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 4, 0, 0, 0))
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    write_ico(sys.argv[1])
    write_logo(sys.argv[2])
