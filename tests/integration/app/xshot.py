"""Pixels of an X window as the X server has them (xwd), without any imaging library."""
import struct
import subprocess
import zlib


class Shot:
    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self.rows = rows  # list of bytes, 3 bytes (R, G, B) per pixel

    def rgb(self, x, y):
        r = self.rows[y]
        return r[3 * x], r[3 * x + 1], r[3 * x + 2]

    def save_png(self, path):
        raw = b"".join(b"\x00" + r for r in self.rows)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def parse_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, _fmt, _depth, width, height = fields[:6]
    byte_order, bpp, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    if bpp not in (24, 32):
        raise ValueError("only 24- and 32-bit pixels are read (got %d)" % bpp)
    step = bpp // 8
    offset = header_size + 12 * ncolors
    # Byte positions of red, green and blue inside one pixel.
    def position(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        index = s // 8
        return index if byte_order == 0 else step - 1 - index

    ri, gi, bi = position(red_mask), position(green_mask), position(blue_mask)
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + step * width]
        out = bytearray(3 * width)
        out[0::3] = line[ri::step]
        out[1::3] = line[gi::step]
        out[2::3] = line[bi::step]
        rows.append(bytes(out))
    return Shot(width, height, rows)


def window_shot(window_id):
    """The window's pixels read from the X server (xwd of that window, its frame left out)."""
    data = subprocess.run(["xwd", "-silent", "-id", str(window_id)], check=True, capture_output=True).stdout
    return parse_xwd(data)
