#!/usr/bin/env python3
"""Draws the picture of the built-in 404 page: the digits 404 in a blocky
type on a pale card with a dashed border, written as an 8-bit palette PNG with
nothing but the standard library (zlib for the image data).

    python3 corvane/images/make_404_png.py corvane/images/404.png
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 240, 140
SCALE = 8  # pixels per glyph cell
PALETTE = [
    (0xF4, 0xF1, 0xEA),  # 0 card
    (0x3B, 0x4A, 0x5A),  # 1 digits
    (0xB8, 0xC2, 0xCC),  # 2 border and shadow
]
# 5 x 7 cells per digit.
GLYPHS = {
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
}


def draw():
    pixels = [[0] * WIDTH for _ in range(HEIGHT)]
    for x in range(WIDTH):  # dashed border, 6 on, 4 off
        if x % 10 < 6:
            for y in (4, 5, HEIGHT - 6, HEIGHT - 5):
                pixels[y][x] = 2
    for y in range(HEIGHT):
        if y % 10 < 6:
            for x in (4, 5, WIDTH - 6, WIDTH - 5):
                pixels[y][x] = 2
    text = "404"
    glyph_width = 5 * SCALE
    gap = SCALE * 2
    total = len(text) * glyph_width + (len(text) - 1) * gap
    left = (WIDTH - total) // 2
    top = (HEIGHT - 7 * SCALE) // 2
    for index, char in enumerate(text):
        x0 = left + index * (glyph_width + gap)
        for row, line in enumerate(GLYPHS[char]):
            for column, cell in enumerate(line):
                if cell != "#":
                    continue
                for dy in range(SCALE):
                    for dx in range(SCALE):
                        x, y = x0 + column * SCALE + dx, top + row * SCALE + dy
                        pixels[y][x] = 1
                        # a soft shadow one step down and right
                        sx, sy = x + 3, y + 3
                        if pixels[sy][sx] == 0:
                            pixels[sy][sx] = 2
    return pixels


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)  # filter type 0 per row
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 3, 0, 0, 0)
    palette = b"".join(bytes(color) for color in PALETTE)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", palette) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1] if len(sys.argv) > 1 else "404.png", "wb") as out:
        out.write(png(draw()))
