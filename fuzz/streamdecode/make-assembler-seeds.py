#!/usr/bin/env python3
"""Seeds of tv_streamdecode_assembler_fuzz: a program association table, a program map with a
sound and an H.264 stream, then pictures as PES packets with and without their PES length.
Byte 0 chooses the datagram size, byte 1 the marker pattern (see VideoPesAssemblerFuzz.cpp)."""
import os

TS = 188
counters = {}


def packet(pid, start, payload):
    stuffing = TS - 4 - len(payload)
    cc = counters.get(pid, 0)
    counters[pid] = (cc + 1) & 15
    head = bytes([0x47, (0x40 if start else 0) | (pid >> 8), pid & 0xFF, (0x30 if stuffing > 0 else 0x10) | cc])
    if stuffing > 0:
        field = bytes([stuffing - 1]) + (bytes([0]) + b"\xff" * (stuffing - 2) if stuffing > 1 else b"")
        head += field
    return head + payload


def tables():
    pat = bytes.fromhex("00b00d0001c100000001f000") + bytes(4)
    pmt = bytearray(bytes.fromhex("02b0000001c10000e100f000") + bytes.fromhex("0fe101f000") +
                    bytes.fromhex("1be100f000") + bytes(4))
    pmt[2] = len(pmt) - 3
    return packet(0, True, b"\x00" + pat) + packet(0x1000, True, b"\x00" + bytes(pmt))


def pes(picture, with_length):
    header = bytearray(bytes.fromhex("000001e00000808005" "2100010001"))
    if with_length:
        n = len(header) - 6 + len(picture)
        header[4], header[5] = n >> 8, n & 0xFF
    whole = bytes(header) + picture
    return b"".join(packet(0x100, i == 0, whole[i:i + TS - 4]) for i in range(0, len(whole), TS - 4))


def picture(i, size):
    return b"\x00\x00\x00\x01" + bytes([0x41 + i]) * (size - 4)


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "assembler")
os.makedirs(here, exist_ok=True)
seeds = {
    "marker_cut": (bytes([6, 0xAA]), False),
    "pes_length_cut": (bytes([2, 0x00]), True),
    "short_datagrams": (bytes([6 | (5 << 3), 0xFF]), False),
}
for name, (prefix, with_length) in seeds.items():
    counters.clear()
    body = tables() + b"".join(pes(picture(i, s), with_length) for i, s in enumerate([100, 166, 1000, 2900]))
    with open(os.path.join(here, name), "wb") as f:
        f.write(prefix + body)
