#!/usr/bin/env python3
"""Draws the status item's four icons (tray_icon_normal, _message, _error, _disconnect) at 1x
(22 px) and 2x (44 px) as PNG files beside this script. Pure Python (zlib): run it again after a
change; the output is byte-for-byte reproducible.

One plain style: a rounded phone outline in the icon's colour on a transparent ground; the
message icon adds an orange dot, the error icon a red bar with a dot, the disconnected icon is
grey with a diagonal stroke."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SUPER = 4  # samples per pixel side


def rounded_rect_dist(x, y, cx, cy, hw, hh, r):
    qx = abs(x - cx) - (hw - r)
    qy = abs(y - cy) - (hh - r)
    ox, oy = max(qx, 0.0), max(qy, 0.0)
    return math.hypot(ox, oy) + min(max(qx, qy), 0.0) - r


def segment_dist(x, y, ax, ay, bx, by):
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - t * dx, py - t * dy)


def shapes(kind):
    """(distance function, colour) layers in unit coordinates, drawn in order."""
    blue = (0x1F, 0x6F, 0xB2)
    grey = (0x8A, 0x8F, 0x96)
    red = (0xD0, 0x30, 0x30)
    orange = (0xF0, 0x8C, 0x1E)
    body = grey if kind == "disconnect" else (red if kind == "error" else blue)
    layers = [
        # the phone's outline: a ring 0.09 wide
        (lambda x, y: abs(rounded_rect_dist(x, y, 0.5, 0.5, 0.24, 0.42, 0.08)) - 0.045, body),
        # the speaker slot
        (lambda x, y: segment_dist(x, y, 0.44, 0.18, 0.56, 0.18) - 0.025, body),
    ]
    if kind == "message":
        layers.append((lambda x, y: math.hypot(x - 0.78, y - 0.24) - 0.17, orange))
    elif kind == "error":
        layers.append((lambda x, y: segment_dist(x, y, 0.5, 0.34, 0.5, 0.6) - 0.05, red))
        layers.append((lambda x, y: math.hypot(x - 0.5, y - 0.74) - 0.055, red))
    elif kind == "disconnect":
        layers.append((lambda x, y: segment_dist(x, y, 0.16, 0.88, 0.84, 0.12) - 0.045, grey))
    else:
        layers.append((lambda x, y: math.hypot(x - 0.5, y - 0.8) - 0.05, body))
    return layers


def render(kind, size):
    rows = []
    layers = shapes(kind)
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SUPER):
                for sx in range(SUPER):
                    x = (px + (sx + 0.5) / SUPER) / size
                    y = (py + (sy + 0.5) / SUPER) / size
                    colour = None
                    for dist, c in layers:
                        if dist(x, y) <= 0:
                            colour = c
                    if colour:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            n = SUPER * SUPER
            if a:
                row += bytes([round(r / a), round(g / a), round(b / a), round(255 * a / n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    for kind in ("normal", "message", "error", "disconnect"):
        for suffix, size in (("", 22), ("@2x", 44)):
            with open(os.path.join(HERE, f"tray_icon_{kind}{suffix}.png"), "wb") as f:
                f.write(render(kind, size))
