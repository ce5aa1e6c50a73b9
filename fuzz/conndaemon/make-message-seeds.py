#!/usr/bin/env python3
"""Writes the seeds of conndaemon_usb_message_fuzz (a ready flag byte, then the phone's messages)
and of conndaemon_local_client_fuzz (a local client's messages). Each message is a 20-byte head
("CONN", message id, length, type, request id), then its body.
Run from this folder:  python3 make-message-seeds.py message_corpus client_corpus"""
import os
import struct
import sys

REQUEST, RESPONSE, INDICATION = 1, 2, 3


def msg(mid, length, mtype=REQUEST, rid=7, body=b""):
    head = struct.pack("<4sIIII", b"CONN", mid, length, mtype, rid)
    if mtype == INDICATION:
        head = head[:16]
    out = head + body
    return out + b"\0" * (length - len(out))


def config_values():
    # OS type, then the thirteen values in the configuration's order.
    return struct.pack("<HH13i", 2, 0, 3000, 4095, 4095, 64 * 4095, 16 * 4095, 1 << 20, 1 << 20,
                       1 << 20, 1 << 20, 524288, 262144, 524288, 262144)


def conn_param(operation, protocol, port=0):
    return struct.pack("<BBHiiiib3si", 1, 1, 28, operation, 2, protocol, port, 0, b"\0\0\0", 0)


def open_req(operation, protocol, rid=8):
    return msg(20, 116, rid=rid, body=struct.pack("<I", 0) + b"S" * 63 + b"\0" + conn_param(operation, protocol))


def seeds():
    yield "version", msg(2, 20)
    yield "device_info", msg(9, 20)
    yield "keepalive", msg(10, 20) + msg(10, 24, RESPONSE)
    yield "host_attached", msg(11, 20)
    yield "exchange_config", msg(22, 74, body=config_values())
    yield "exchange_config_huge", msg(22, 74, body=struct.pack("<HH13i", 2, 0, *([0x7FFFFFFF] * 13)))
    yield "exchange_config_negative", msg(22, 74, body=struct.pack("<HH13i", 2, 0, *([-1] * 13)))
    yield "activate_config", msg(22, 74, body=config_values()) + msg(23, 20, rid=8)
    yield "open_tcp_listen_then_close", open_req(1, 6) + msg(21, 88, rid=9, body=struct.pack("<I", 1000))
    yield "open_udp_listen_then_data", (open_req(1, 17) +
                                       msg(5, 60, rid=9, body=struct.pack("<IIII", 17, 1000, 5000, 6000) + b"data"))
    yield "open_refused", open_req(2, 6) + open_req(3, 17, rid=9) + open_req(9, 6, rid=10)
    yield "connect_disconnect", (msg(3, 44, body=struct.pack("<I", 1000) + b"127.0.0.1\0".ljust(16, b"\0") + struct.pack("<I", 80)) +
                                 msg(4, 44, rid=8, body=struct.pack("<I", 1000)))
    yield "data_tcp", msg(5, 64, body=struct.pack("<IIII", 6, 1000, 5000, 6000) + b"payload!")
    yield "app_attached", msg(12, 336, INDICATION, body=struct.pack("<I", 3) + b"com.tv.app\0".ljust(256, b"\0") + b"SUID\0")
    yield "device_attached", msg(13, 16, INDICATION)
    yield "responses", (msg(2, 96, RESPONSE) + msg(9, 216, RESPONSE) + msg(3, 52, RESPONSE) +
                        msg(5, 32, RESPONSE) + msg(20, 36, RESPONSE) + msg(22, 78, RESPONSE))
    yield "unknown_request", msg(99, 24) + msg(1, 24)


def client_seeds():
    yield "set_mode", msg(1, 24, body=struct.pack("<I", 1))
    yield "version", msg(2, 20)
    yield "device_scan", msg(6, 24, body=struct.pack("<I", 1)) + msg(6, 24, rid=8, body=struct.pack("<I", 0))
    yield "open_tcp", open_req(2, 6)
    yield "open_udp_bidirectional", open_req(3, 17)
    yield "close", msg(21, 88, body=struct.pack("<I", 1000))
    yield "information_dump", msg(100, 20, rid=0xFFFFFFFF)
    yield "app_attached", msg(12, 336, INDICATION, body=struct.pack("<I", 3) + b"com.tv.app\0".ljust(256, b"\0") + b"SUID\0")
    yield "response_from_client", msg(2, 96, RESPONSE)
    yield "unknown", msg(77, 20) + msg(2, 20, 9)
    yield "bad_signature", b"NNOC" + msg(2, 20)[4:]
    yield "too_long", struct.pack("<4sIIII", b"CONN", 2, 1 << 20, 1, 7)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for i, (name, data) in enumerate(seeds()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([i & 1]) + data)
    if len(sys.argv) > 2:
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, data in client_seeds():
            with open(os.path.join(sys.argv[2], name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
