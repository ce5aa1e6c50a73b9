#!/usr/bin/env python3
"""Draws the phone-screen window's images: device skins, the connecting animation frames, the
file-transfer tips pictures, the phone pointer cursors and the small window images.

Everything is drawn here with plain shapes (Python's standard library only, no outside art), so
the output is the same on every run. Run from the repository root:

    python3 resources/screenshare/generate_images.py

It writes PNG files into resources/bundle/images/.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bundle", "images")


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(fill) for _ in range(w * h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            a = c[3] / 255.0
            p = self.px[y * self.w + x]
            if a >= 1.0 or p[3] == 0:
                self.px[y * self.w + x] = list(c)
                return
            for i in range(3):
                p[i] = int(c[i] * a + p[i] * (1 - a))
            p[3] = max(p[3], c[3])

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.put(x, y, c)

    def clear(self, x0, y0, x1, y1):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x] = [0, 0, 0, 0]

    def rounded(self, x0, y0, x1, y1, r, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                cx = min(max(x, x0 + r), x1 - 1 - r)
                cy = min(max(y, y0 + r), y1 - 1 - r)
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def polygon(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            yc = y + 0.5
            xs = []
            for i in range(len(pts)):
                (ax, ay), (bx, by) = pts[i], pts[(i + 1) % len(pts)]
                if (ay <= yc < by) or (by <= yc < ay):
                    xs.append(ax + (yc - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                for x in range(int(math.ceil(xs[i] - 0.5)), int(math.floor(xs[i + 1] - 0.5)) + 1):
                    self.put(x, y, c)

    def line(self, x0, y0, x1, y1, width, c):
        dx, dy = x1 - x0, y1 - y0
        n = math.hypot(dx, dy) or 1.0
        ox, oy = -dy / n * width / 2, dx / n * width / 2
        self.polygon([(x0 + ox, y0 + oy), (x1 + ox, y1 + oy), (x1 - ox, y1 - oy), (x0 - ox, y0 - oy)], c)

    def save(self, name):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                raw.extend(bytes(self.px[y * self.w + x]))

        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
        with open(os.path.join(OUT, name + ".png"), "wb") as f:
            f.write(png)


DARK = (40, 42, 48, 255)
EDGE = (90, 94, 104, 255)
WHITE = (255, 255, 255, 255)
ACCENT = (243, 108, 63, 255)

# Skins: a frame drawn around a transparent screen hole. The margins here are the "LCD" entries of
# SkinProfile.xml (left, top, right, bottom); the hole is 16:9 (or 9:16 turned).
SKINS = {
    # name: (width, height, left, top, right, bottom, corner)
    "skin_mobile_land": (352, 212, 16, 16, 16, 16, 22),
    "skin_mobile": (212, 352, 16, 16, 16, 16, 22),
    "skin_tab_land": (368, 220, 24, 20, 24, 20, 18),
    "skin_tab": (220, 368, 20, 24, 20, 24, 18),
}


def skins():
    for name, (w, h, l, t, r, b, corner) in SKINS.items():
        c = Canvas(w, h)
        c.rounded(0, 0, w, h, corner, EDGE)
        c.rounded(3, 3, w - 3, h - 3, corner - 3, DARK)
        c.clear(l, t, w - r, h - b)
        c.save(name)


def connecting_frames():
    # 105 frames of twelve dots running round a circle, one bright dot per step.
    for k in range(105):
        c = Canvas(96, 96)
        lead = (k * 12) // 105
        for i in range(12):
            a = 2 * math.pi * i / 12 - math.pi / 2
            age = (lead - i) % 12
            alpha = max(50, 255 - age * 20)
            c.disc(48 + 34 * math.cos(a), 48 + 34 * math.sin(a), 6, (255, 255, 255, alpha))
        c.save("vyn_live_connecting_%03d" % k)


def tips():
    for k in range(1, 6):
        c = Canvas(240, 160, (60, 64, 72, 255))
        c.rounded(20, 20, 110, 140, 10, (200, 204, 210, 255))  # the computer
        c.rounded(150, 40, 200, 130, 8, (200, 204, 210, 255))  # the phone
        x = 60 + (k - 1) * 25
        c.rounded(x, 70, x + 24, 100, 3, ACCENT)  # the file on its way
        for i in range(k):
            c.disc(100 + i * 10, 150, 3, WHITE)
        c.save("ptl_tips_img_%02d" % k)
    c = Canvas(40, 40)
    c.disc(20, 20, 18, ACCENT)
    c.rect(18, 9, 22, 25, WHITE)
    c.rect(18, 28, 22, 32, WHITE)
    c.save("dashboard_tips_icon")


def arrow(c, hx, hy, s=1.0):
    pts = [(0, 0), (0, 17), (4, 13), (7, 20), (10, 19), (7, 12), (12, 12)]
    c.polygon([(hx + x * s, hy + y * s) for x, y in pts], (0, 0, 0, 255))
    inner = [(1.2, 2.8), (1.2, 14.4), (4.3, 11.3), (7.6, 18.4), (8.6, 18.0), (5.4, 10.9), (9.6, 10.9)]
    c.polygon([(hx + x * s, hy + y * s) for x, y in inner], WHITE)


def cross(c, cx, cy, colour=(0, 0, 0, 255)):
    c.line(cx - 8, cy, cx + 8, cy, 3, colour)
    c.line(cx, cy - 8, cx, cy + 8, 3, colour)


def double_arrow(c, x0, y0, x1, y1):
    c.line(x0, y0, x1, y1, 3, (0, 0, 0, 255))
    for (ax, ay, bx, by) in ((x0, y0, x1, y1), (x1, y1, x0, y0)):
        n = math.hypot(bx - ax, by - ay)
        ux, uy = (bx - ax) / n, (by - ay) / n
        c.polygon([(ax, ay), (ax + ux * 7 - uy * 5, ay + uy * 7 + ux * 5), (ax + ux * 7 + uy * 5, ay + uy * 7 - ux * 5)],
                  (0, 0, 0, 255))


# Phone pointer cursors, 32 x 32. Each picture puts its tip where the hot-spot divisors of the
# cursor table point: (32 / dx, 32 / dy).
CURSORS = {
    "pointer_arrow": (3.556, 5.333),
    "pointer_context_menu": (6.4, 5.333),
    "pointer_hand": (2.4615, 5.333),
    "pointer_help": (6.4, 5.333),
    "pointer_cell": (2, 2),
    "pointer_text": (2, 1.8824),
    "pointer_vertical_text": (2, 1.8824),
    "pointer_alias": (2, 2),
    "pointer_copy": (2.909, 2),
    "pointer_nodrop": (2.909, 2),
    "pointer_all_scroll": (2, 2),
    "pointer_horizontal_double_arrow": (2, 2.133),
    "pointer_vertical_double_arrow": (2, 2),
    "pointer_top_right_diagonal_double_arrow": (1.7778, 1.8824),
    "pointer_top_left_diagonal_double_arrow": (1.8824, 2),
    "pointer_zoom_in": (2.4615, 2.4615),
    "pointer_zoom_out": (2.4615, 2.4615),
    "pointer_grab": (2.4615, 1.8824),
    "pointer_grabbing": (2.909, 2),
}


def cursors():
    for name, (dx, dy) in CURSORS.items():
        c = Canvas(32, 32)
        hx, hy = 32 / dx, 32 / dy
        if name in ("pointer_arrow", "pointer_context_menu", "pointer_help"):
            arrow(c, hx, hy)
            if name == "pointer_context_menu":
                c.rect(int(hx) + 12, int(hy) + 10, int(hx) + 22, int(hy) + 18, (0, 0, 0, 255))
            if name == "pointer_help":
                c.disc(hx + 16, hy + 8, 5, (0, 0, 0, 255))
        elif name in ("pointer_hand", "pointer_grab", "pointer_grabbing"):
            c.rounded(int(hx) - 3, int(hy), int(hx) + 3, int(hy) + 14, 3, (0, 0, 0, 255))
            c.rounded(int(hx) - 6, int(hy) + 9, int(hx) + 12, int(hy) + 22, 5, (0, 0, 0, 255))
        elif name in ("pointer_text", "pointer_vertical_text"):
            if name == "pointer_text":
                c.line(hx, hy - 9, hx, hy + 9, 2, (0, 0, 0, 255))
                c.line(hx - 4, hy - 9, hx + 4, hy - 9, 2, (0, 0, 0, 255))
                c.line(hx - 4, hy + 9, hx + 4, hy + 9, 2, (0, 0, 0, 255))
            else:
                c.line(hx - 9, hy, hx + 9, hy, 2, (0, 0, 0, 255))
                c.line(hx - 9, hy - 4, hx - 9, hy + 4, 2, (0, 0, 0, 255))
                c.line(hx + 9, hy - 4, hx + 9, hy + 4, 2, (0, 0, 0, 255))
        elif name == "pointer_nodrop":
            c.disc(hx, hy, 9, (200, 30, 30, 255))
            c.disc(hx, hy, 6, WHITE)
            c.line(hx - 6, hy + 6, hx + 6, hy - 6, 3, (200, 30, 30, 255))
        elif name == "pointer_copy":
            c.disc(hx, hy, 9, (30, 140, 60, 255))
            cross(c, hx, hy, WHITE)
        elif name == "pointer_horizontal_double_arrow":
            double_arrow(c, hx - 12, hy, hx + 12, hy)
        elif name == "pointer_vertical_double_arrow":
            double_arrow(c, hx, hy - 12, hx, hy + 12)
        elif name == "pointer_top_right_diagonal_double_arrow":
            double_arrow(c, hx - 9, hy + 9, hx + 9, hy - 9)
        elif name == "pointer_top_left_diagonal_double_arrow":
            double_arrow(c, hx - 9, hy - 9, hx + 9, hy + 9)
        elif name in ("pointer_zoom_in", "pointer_zoom_out"):
            c.disc(hx, hy, 9, (0, 0, 0, 255))
            c.disc(hx, hy, 7, WHITE)
            c.line(hx - 4, hy, hx + 4, hy, 2, (0, 0, 0, 255))
            if name == "pointer_zoom_in":
                c.line(hx, hy - 4, hx, hy + 4, 2, (0, 0, 0, 255))
            c.line(hx + 6, hy + 6, hx + 12, hy + 12, 3, (0, 0, 0, 255))
        elif name == "pointer_all_scroll":
            double_arrow(c, hx - 12, hy, hx + 12, hy)
            double_arrow(c, hx, hy - 12, hx, hy + 12)
        else:  # cell, alias
            cross(c, hx, hy)
        c.save(name)
    # Skin and control cursors, hot spot at the centre.
    for name in ("skin_press_cursor", "skin_over_cursor", "arrow_cursor", "moveCursor", "copyCursor"):
        c = Canvas(32, 32)
        if name == "arrow_cursor":
            arrow(c, 16, 16)
        elif name == "skin_over_cursor":
            c.disc(16, 16, 10, (0, 0, 0, 255))
            c.disc(16, 16, 7, WHITE)
        elif name == "copyCursor":
            c.disc(16, 16, 10, (30, 140, 60, 255))
            cross(c, 16, 16, WHITE)
        elif name == "moveCursor":
            double_arrow(c, 4, 16, 28, 16)
            double_arrow(c, 16, 4, 16, 28)
        else:
            c.disc(16, 16, 8, (0, 0, 0, 255))
        c.save(name)
    for name, pts in (("topRightResize", (7, 25, 25, 7)), ("topLeftResize", (7, 7, 25, 25)),
                      ("horizontalResize", (4, 16, 28, 16)), ("verticalResize", (16, 4, 16, 28))):
        c = Canvas(32, 32)
        double_arrow(c, *pts)
        c.save(name)


def small_images():
    for name, fill in (("ptl_close_nor", (90, 94, 104, 255)), ("ptl_close_over", (120, 124, 134, 255)),
                       ("ptl_close_press", (60, 62, 70, 255))):
        c = Canvas(24, 24)
        c.disc(12, 12, 11, fill)
        c.line(7, 7, 17, 17, 2, WHITE)
        c.line(7, 17, 17, 7, 2, WHITE)
        c.save(name)
    c = Canvas(80, 80)
    c.rounded(8, 4, 64, 76, 6, (220, 224, 230, 255))
    c.rounded(14, 10, 58, 70, 4, WHITE)
    c.save("file_transfer_initial_icon")
    c = Canvas(30, 30)
    c.disc(15, 15, 14, ACCENT)
    c.save("file_transfer_initial_badge")
    c = Canvas(64, 64)
    c.rounded(4, 4, 60, 60, 12, ACCENT)
    c.rounded(22, 12, 42, 52, 4, WHITE)
    c.save("LoomWire")
    c = Canvas(64, 64)
    c.rounded(4, 4, 60, 60, 12, DARK)
    c.rounded(22, 12, 42, 52, 4, ACCENT)
    c.save("vyn_loading_logo")


# ---- full screen, tool box and transparency drop-down (each at 1x and "@2x") ----

PLATES = {
    "nor": ((60, 62, 70, 210), WHITE),
    "over": ((90, 94, 104, 235), WHITE),
    "press": (ACCENT, WHITE),
    "sel": ((22, 107, 151, 255), WHITE),
    "disa": ((60, 62, 70, 90), (150, 150, 150, 255)),
}


def glyph(c, kind, k, ink):
    """A small symbol per button kind, drawn inside a 47 x 47 design box scaled by k."""
    def P(x, y):
        return (x * k, y * k)
    if kind == "size":
        c.rect(int(14 * k), int(14 * k), int(33 * k), int(33 * k), ink)
        c.clear(int(17 * k), int(17 * k), int(30 * k), int(30 * k))
    elif kind in ("rotate_le", "rotate_ri"):
        pts = [P(30, 14), P(30, 33), P(15, 23.5)] if kind == "rotate_le" else [P(17, 14), P(17, 33), P(32, 23.5)]
        c.polygon(pts, ink)
    elif kind == "menu":
        for y in (15, 22, 29):
            c.rect(int(14 * k), int(y * k), int(33 * k), int((y + 3) * k), ink)
    elif kind == "appswitch_menu":
        c.rect(int(13 * k), int(17 * k), int(28 * k), int(32 * k), ink)
        c.rect(int(19 * k), int(13 * k), int(34 * k), int(28 * k), ink)
    elif kind == "home":
        c.polygon([P(23.5, 12), P(35, 23), P(12, 23)], ink)
        c.rect(int(15 * k), int(23 * k), int(32 * k), int(34 * k), ink)
    elif kind == "back":
        c.polygon([P(12, 23.5), P(24, 13), P(24, 34)], ink)
        c.rect(int(22 * k), int(20 * k), int(35 * k), int(27 * k), ink)
    elif kind == "hide":
        c.polygon([P(14, 17), P(33, 17), P(23.5, 31)], ink)
    elif kind == "capture":
        c.disc(23.5 * k, 23.5 * k, 10 * k, ink)
    elif kind == "symmetric_screen":
        c.rect(int(11 * k), int(15 * k), int(22 * k), int(32 * k), ink)
        c.rect(int(25 * k), int(15 * k), int(36 * k), int(32 * k), ink)
    elif kind == "sendurl":
        c.disc(23.5 * k, 23.5 * k, 11 * k, ink)
        c.disc(23.5 * k, 23.5 * k, 7 * k, (0, 0, 0, 0))
        c.line(int(12 * k), int(23 * k), int(35 * k), int(23 * k), max(1, int(2 * k)), ink)
    elif kind == "hotspot":
        c.disc(23.5 * k, 23.5 * k, 4 * k, ink)
    elif kind in ("home_key", "menu_key", "back_key", "recent_key"):
        glyph(c, {"home_key": "home", "menu_key": "menu", "back_key": "back", "recent_key": "appswitch_menu"}[kind],
              k, ink)


def both_scales(name, w, h, draw):
    for k, suffix in ((1, ""), (2, "@2x")):
        c = Canvas(w * k, h * k)
        draw(c, k)
        c.save(name + suffix)


FULL_KINDS = ["size", "rotate_le", "rotate_ri", "menu", "appswitch_menu", "home", "back", "hide", "capture",
              "symmetric_screen", "sendurl", "hotspot"]


def full_screen_images():
    for kind in FULL_KINDS:
        for state, (plate, ink) in PLATES.items():
            def draw(c, k, plate=plate, ink=ink, kind=kind):
                c.disc(23.5 * k, 23.5 * k, 23 * k, plate)
                glyph(c, kind, k, ink)
            both_scales("full_%s_%s" % (kind, state), 47, 47, draw)
    for key in ("home", "menu", "back", "recent"):
        for state in ("nor", "over", "press"):
            plate, ink = PLATES[state]
            def draw(c, k, plate=plate, ink=ink, key=key):
                c.rounded(0, 0, 47 * k, 47 * k, int(8 * k), plate)
                glyph(c, key + "_key", k, ink)
            both_scales("bottom_btn_%s_%s" % (key, state), 47, 47, draw)


POPUP_BASES = {"top_": "size", "top_disable_": "size", "rotate_": "rotate_ri", "rotate_land_": "rotate_le",
               "opacity_": "capture", "capture_": "capture", "symmetric_screen_": "symmetric_screen"}
POPUP_INKS = {"nor": (68, 68, 68, 255), "press": WHITE, "": (9, 154, 242, 255), "disable": (195, 195, 195, 255)}


def tool_box_images():
    for base, kind in POPUP_BASES.items():
        for suffix, ink in POPUP_INKS.items():
            def draw(c, k, ink=ink, kind=kind, base=base):
                # 30 x 30 icons: the 47-point glyph scaled down.
                g = Canvas(47 * k, 47 * k)
                glyph(g, kind, k, ink)
                if base.startswith("opacity"):
                    g.disc(23.5 * k, 23.5 * k, 6 * k, (0, 0, 0, 0))
                for y in range(c.h):
                    for x in range(c.w):
                        p = g.px[int(y * 47 / 30) * g.w + int(x * 47 / 30)]
                        if p[3]:
                            c.put(x, y, p)
            both_scales("popup_icon_%s%s" % (base, suffix), 30, 30, draw)
    panel = (250, 250, 250, 255)
    edge = (200, 200, 200, 255)
    for part, w in (("01", 8), ("02", 1), ("03", 8)):
        def draw(c, k, part=part):
            c.rect(0, 0, c.w, c.h, panel)
            if part == "01":
                c.rect(0, 0, max(1, k), c.h, edge)
            if part == "03":
                c.rect(c.w - max(1, k), 0, c.w, c.h, edge)
            c.rect(0, 0, c.w, max(1, k), edge)
        both_scales("ptl_drop_bg_nor_" + part, w, 208, draw)
    for part, w in (("04", 8), ("05", 1), ("06", 8)):
        def draw(c, k, part=part):
            c.rect(0, 0, c.w, c.h, panel)
            c.rect(0, c.h - max(1, k), c.w, c.h, edge)
        both_scales("ptl_drop_bg_nor_" + part, w, 8, draw)
    for part, w in (("01", 6), ("02", 1), ("03", 6)):
        def draw(c, k):
            c.rect(0, 0, c.w, c.h, (245, 245, 245, 255))
        both_scales("ptl_trans_drop_bg_nor_" + part, w, 96, draw)
    for prefix, colour in (("ptl_trans_bar_", (205, 205, 205, 255)), ("ptl_trans_bar_fill_", (44, 163, 225, 255))):
        for part, h in (("01", 2), ("02", 1), ("03", 2)):
            def draw(c, k, colour=colour):
                c.rect(0, 0, c.w, c.h, colour)
            both_scales(prefix + part, 4, h, draw)
    both_scales("ptl_trans_bar_handle_nor", 17, 17,
                lambda c, k: (c.disc(8.5 * k, 8.5 * k, 8 * k, (120, 120, 120, 255)),
                              c.disc(8.5 * k, 8.5 * k, 7 * k, WHITE)))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    skins()
    connecting_frames()
    tips()
    cursors()
    small_images()
    full_screen_images()
    tool_box_images()
