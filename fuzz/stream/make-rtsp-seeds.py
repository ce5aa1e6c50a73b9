#!/usr/bin/env python3
"""Writes the RTSP seeds that sit on the sink's size limits and walk its answers' handlers.
Each seed is one read-size byte and then what the phone sends.  Run from this folder:
    python3 make-rtsp-seeds.py corpus_rtsp"""
import os
import sys

CRLF = "\r\n"


def request(method, cseq, body="", headers=()):
    head = [f"{method} rtsp://localhost/wfd1.0 RTSP/1.0", f"CSeq: {cseq}", *headers]
    if body:
        head.append(f"Content-Length: {len(body)}")
    return CRLF.join(head) + CRLF + CRLF + body


def answer(cseq, status="200 OK", headers=()):
    return CRLF.join([f"RTSP/1.0 {status}", f"CSeq: {cseq}", *headers]) + CRLF + CRLF


def m4(url="rtsp://127.0.0.1/wfd1.0/streamid=0", video="00 00 02 04 00000020 00000000 00000100 00 0000 0000 00 none none",
       uibc="input_category_list=GENERIC;generic_cap_list=Keyboard, SingleTouch;hidc_cap_list=none;port=5000"):
    body = (f"wfd_video_formats: {video}{CRLF}wfd_audio_codecs: AAC 00000001 00{CRLF}"
            f"wfd_presentation_url: {url} none{CRLF}"
            f"wfd_client_rtp_ports: RTP/AVP/UDP;unicast 18000 0 mode=play{CRLF}"
            f"wfd_uibc_capability: {uibc}{CRLF}wfd_uibc_setting: enable{CRLF}")
    return request("SET_PARAMETER", 3, body)


def conversation(session="6B8B4567", **m4args):
    return (request("OPTIONS", 1) + answer(2) + request("GET_PARAMETER", 2, "wfd_video_formats" + CRLF) +
            m4(**m4args) + request("SET_PARAMETER", 4, "wfd_trigger_method: SETUP" + CRLF) +
            answer(5, headers=[f"Session: {session};timeout=30",
                               "Transport: RTP/AVP/UDP;unicast;client_port=18000-18001"]) + answer(6))


def seeds():
    yield "session_19", conversation(session="S" * 19)
    yield "session_20", conversation(session="S" * 20)
    yield "url_127", conversation(url="r" * 127)
    yield "url_128", conversation(url="r" * 128)
    yield "uibc_list_127", conversation(uibc=f"input_category_list={'G' * 127};port=5000")
    yield "uibc_list_128", conversation(uibc=f"input_category_list={'G' * 128};port=5000")
    yield "video_word_9", conversation(video="00 00 02 04 000000201 00000000 00000100 00 0000 0000 00 none none")
    yield "video_word_10", conversation(video="00 00 02 04 0000002011 00000000 00000100 00 0000 0000 00 none none")
    # Each resolution table picked by its own mask: CEA, VESA and HH, highest bits.
    yield "resolution_cea", conversation(video="00 00 02 04 00010000 00000000 00000000 00 0000 0000 00 none none")
    yield "resolution_vesa", conversation(video="00 00 02 04 00000000 10000000 00000000 00 0000 0000 00 none none")
    yield "resolution_hh", conversation(video="00 00 02 04 00000000 00000000 00000800 00 0000 0000 00 none none")
    for n in (127, 128):
        yield f"playback_{n}", request("SET_PARAMETER", 7, f"wfd_vnd_tvn_control_playback: {'p' * n}{CRLF}")
    yield "rotation_90", request("SET_PARAMETER", 7, "wfd_vnd_tvn_sink_display_rotation: 90" + CRLF)
    yield "rotation_bad", request("SET_PARAMETER", 7, "wfd_vnd_tvn_sink_display_rotation: ninety" + CRLF)
    # Answers to the later requests (fixed CSeqs) and to the IDR request, accepted and refused.
    yield "later_answers", (answer(100, headers=["Connection: close"]) + answer(101, headers=["Range: npt=now-"]) +
                            answer(102) + answer(1))
    yield "later_refused", answer(100, "454 Session Not Found") + answer(101, "500 Error") + answer(102, "500 Error")
    yield "refused_m2", request("OPTIONS", 1) + answer(2, "406 Not Acceptable")
    yield "setup_refused", conversation()[:-len(answer(6))].replace("RTSP/1.0 200 OK\r\nCSeq: 5", "RTSP/1.0 500 X\r\nCSeq: 5")
    # A message exactly at the size limit and one past it; the head line limit likewise.
    fixed = request("SET_PARAMETER", 9, "x")
    pad = 4096 - len(fixed)
    yield "message_4096", request("SET_PARAMETER", 9, "x" * (1 + pad - len(str(1 + pad)) + 1))
    yield "message_4097", request("SET_PARAMETER", 9, "x" * 4097)
    yield "head_50_lines", request("GET_PARAMETER", 9, headers=[f"X-{i}: v" for i in range(48)])
    yield "head_51_lines", request("GET_PARAMETER", 9, headers=[f"X-{i}: v" for i in range(49)])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, text in seeds():
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([7]) + text.encode())


if __name__ == "__main__":
    main()
