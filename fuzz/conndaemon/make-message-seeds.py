#!/usr/bin/env python3
"""Writes the seeds of conndaemon_usb_message_fuzz (a ready flag byte, then the phone's messages),
of conndaemon_local_client_fuzz (a local client's messages) and of conndaemon_handshake_fuzz (a
flag byte, then the phone's answers to the daemon's hand-shake). Each message is a 20-byte head
("CONN", message id, length, type, request id), then its body.
Run from this folder:
  python3 make-message-seeds.py message_corpus client_corpus handshake_corpus"""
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


def open_req(operation, protocol, rid=8, port=0, suid=b"S" * 63):
    # The SUID of the phone conndaemon_local_client_fuzz attaches: 63 'S'.
    return msg(20, 116, rid=rid, body=struct.pack("<I", 0) + suid.ljust(64, b"\0") + conn_param(operation, protocol, port))


def close_req(cfg_id, rid=7):
    return msg(21, 88, rid=rid, body=b"S" * 63 + b"\0" + struct.pack("<I", cfg_id))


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
    # (flags, the client's bytes); flags bit 0: the phone refuses what the daemon asks.
    yield "set_mode", 0, msg(1, 24, body=struct.pack("<I", 1))
    yield "version", 0, msg(2, 20)
    yield "device_scan", 0, msg(6, 20) + msg(6, 24, rid=8, body=struct.pack("<I", 0))
    yield "device_scan_then_app_attached", 0, msg(6, 20) + msg(12, 272, INDICATION, body=struct.pack("<I", 3) + b"com.tv.app\0")
    yield "open_tcp", 0, open_req(2, 6)
    yield "open_tcp_refused", 1, open_req(2, 6)
    yield "open_tcp_connect", 0, open_req(1, 6)
    yield "open_tcp_fixed_port", 0, open_req(2, 6, port=5555)
    yield "open_tcp_twice_then_close", 0, open_req(2, 6) + open_req(2, 6, rid=9) + close_req(1000, rid=10)
    yield "open_udp_bidirectional", 0, open_req(3, 17)
    yield "open_udp_listen_refused", 1, open_req(2, 17, port=5556)
    yield "open_udp_connect", 0, open_req(1, 17, port=5557)
    yield "open_unknown_operation", 0, open_req(9, 6) + open_req(2, 99, rid=9)
    yield "open_other_phone", 0, open_req(2, 6, suid=b"OTHER")
    yield "close", 0, close_req(1000)
    yield "close_refused", 1, open_req(2, 17) + close_req(1000, rid=9)
    yield "information_dump", 0, msg(100, 20, rid=0xFFFFFFFF)
    yield "app_attached", 0, msg(12, 272, INDICATION, body=struct.pack("<I", 3) + b"com.tv.app\0")
    yield "app_attached_with_suid", 0, msg(12, 336, INDICATION, body=struct.pack("<I", 3) + b"com.tv.app\0".ljust(256, b"\0") + b"SUID\0")
    yield "response_from_client", 0, msg(2, 96, RESPONSE)
    yield "unknown", 0, msg(77, 20) + msg(2, 20, 9)
    yield "bad_signature", 0, b"NNOC" + msg(2, 20)[4:]
    yield "too_long", 0, struct.pack("<4sIIII", b"CONN", 2, 1 << 20, 1, 7)


def text(value, size=64):
    return value.encode()[:size].ljust(size, b"\0")


def answers(version=(2, 0), info=("SUID-0001", "Model", "1.2.3"), config=None, status=0):
    if config is None:
        config = config_values()
    return (msg(2, 96, RESPONSE, body=struct.pack("<III", status, *version) + text("2.0.7")) +
            msg(9, 216, RESPONSE, body=struct.pack("<I", status) + b"".join(text(t) for t in info)) +
            msg(11, 24, RESPONSE, body=struct.pack("<I", status)) +
            msg(22, 78, RESPONSE, body=struct.pack("<I", status) + config) +
            msg(23, 24, RESPONSE, body=struct.pack("<I", status)))


def config_of(os_type, *values):
    return struct.pack("<HH13i", os_type, 0, *values)


def handshake_seeds():
    # (flags, phone's messages); flags bit 0: every step in turn, bit 1: request ids kept as sent.
    yield "valid", 0, answers()
    yield "valid_steps", 1, answers()
    yield "wrong_major", 0, answers(version=(3, 0))
    yield "wrong_minor_steps", 1, answers(version=(2, 1))
    yield "failure_status_steps", 1, answers(status=4)
    yield "short_answers_steps", 1, b"".join(msg(m, 24, RESPONSE) for m in (2, 9, 11, 22, 23))
    yield "long_version", 0, msg(2, 100, RESPONSE) + answers()
    yield "texts_without_end", 0, answers(info=("S" * 64, "M" * 64, "V" * 64))
    yield "config_huge_steps", 1, answers(config=config_of(0xFFFF, *([0x7FFFFFFF] * 13)))
    yield "config_negative_steps", 1, answers(config=config_of(2, *([-1] * 13)))
    yield "config_zero_steps", 1, answers(config=config_of(0, *([0] * 13)))
    yield "config_tiny_steps", 1, answers(config=config_of(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1))
    yield "config_above_bounds_steps", 1, answers(config=config_of(
        2, 600001, 65537, 65537, 64 * 65537, 16 * 65537, (16 << 20) + 1, (16 << 20) + 1, (16 << 20) + 1,
        (16 << 20) + 1, 1, 2, 3, 4))
    yield "phone_requests_between", 0, msg(2, 20, rid=77) + msg(10, 20, rid=78) + answers()
    yield "wrong_request_ids_steps", 3, answers()
    yield "silent_steps", 1, b""


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for i, (name, data) in enumerate(seeds()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([i & 1]) + data)
    if len(sys.argv) > 2:
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, flags, data in client_seeds():
            with open(os.path.join(sys.argv[2], name), "wb") as f:
                f.write(bytes([flags]) + data)
    if len(sys.argv) > 3:
        os.makedirs(sys.argv[3], exist_ok=True)
        for name, flags, data in handshake_seeds():
            with open(os.path.join(sys.argv[3], name), "wb") as f:
                f.write(bytes([flags]) + data)


if __name__ == "__main__":
    main()
