#!/usr/bin/env python3
"""Writes the seeds of idc_body_fuzz: one per message class of the device event channel's registry
(and per sub command the channel's dispatch reads by name), each with a parameter of the fields
that class reads, so that every class's parsing and handling is reached from the first run. A seed
is a flag byte (bit 0: the main channel is authenticated; bit 1: the phone is on USB) and the
plain text "<parameter length> 0 <main> <sub> <type> <parameter>", fields joined with "/&%".
Run from this folder:
  python3 make-body-seeds.py body_corpus"""
import os
import sys

F = "/&%"
LIST = "/&%/&%"
FOLDER = "!@#$%"
ENTRY = "http://192.168.0.2:6007/DCIM/a.jpg?ttl=A&fn=a.jpg&size=12"
VIDEO = "video/mp4http://192.168.0.2:6007/v/clip.mp4?ttl=Clip&fn=clip.mp4&size=900"

# (seed name, main command, sub command, command type, parameter, flags)
SEEDS = [
    ("connect", "CONNECT", "LOOMWIRE_CONN", "REQUEST",
     F.join(["7250", "02:00:00:00:00:02", "02:00:00:00:00:03", "true", "1080*2220", "PHONE", "USB", "p"]), 0),
    ("disconnect", "CONNECT", "LOOMWIRE_DISCONN", "EVENT", F.join(["02:00:00:00:00:03", "USER", "p"]), 0),
    ("mobile-hotspot", "CONNECT", "", "", F.join(["ENABLE", "info"]), 0),
    ("alive", "ALIVE", "ALIVE_CHECK", "RESPONSE", "null", 1),
    ("enable-screen-share", "SCR_SHR", "ENABLE_SCR_SHR", "EVENT", F.join(["1", "2", "1080", "2220"]), 0),
    ("screen-share-enabled", "SCR_SHR", "SCR_SHR_ENABLED", "EVENT", F.join(["1", "2"]), 0),
    ("sink-state", "STATE", "SINK_STATE_CHANGE", "EVENT", "3", 0),
    ("source-state", "STATE", "SRC_STATE_CHANGE", "EVENT", "8", 0),
    ("vyn-stream", "START_STREAMING", "QXM_DESKTOPMODE_STATE", "EVENT", "4", 0),
    ("pause-request", "SKIN_ACT", "PAUSE_RESUME_WFD_REQUEST", "REQUEST", "true", 0),
    ("resume-response", "SKIN_ACT", "PAUSE_RESUME_WFD_REQUEST", "RESPONSE", "false", 0),
    ("change-resolution", "SKIN_ACT", "CHANGE_RESOLUTION", "EVENT", "1080x2220", 0),
    ("remove-black-screen", "SKIN_ACT", "REMOVE_BLACKSCREEN_REQUEST", "EVENT", F.join(["x", "1"]), 0),
    ("key-down", "PC_KEY", "KEY_DOWN", "EVENT", "30", 2),
    ("key-up", "PC_KEY", "KEY_UP", "EVENT", "30", 2),
    ("mouse", "PC_KEY", "MOUSE_EVENT", "EVENT", F.join(["1", "-120", "40"]), 0),
    ("lock-keys", "PC_KEY", "LOCK_KEY_STATE", "EVENT", F.join(["on", "off", "on"]), 0),
    ("show-sip", "SIP", "SHOW_SIP", "EVENT", "1", 0),
    ("hide-sip", "SIP", "HIDE_SIP", "EVENT", "0", 0),
    ("key-value", "SIP", "KEY_VALUE", "EVENT", "A", 0),
    ("mouse-icon", "MOUSE_CONTROL", "MOUSE_ICON_CHANGE", "EVENT", "1000", 0),
    ("simple-event", "EVENT_SHR", "DEVICE_SIMPLE_EVENT", "EVENT",
     F.join(["1", "k1", "com.example.app", "Title", "Text"]), 0),
    ("alarm", "EVENT_SHR", "DEVICE_ALARM_EVENT", "EVENT", F.join(["1", "k2", "com.example.clock", "Alarm", "7:00"]), 0),
    ("battery", "EVENT_SHR", "DEVICE_BATTERY_EVENT", "EVENT", F.join(["2", "k3", "android", "Battery", "15"]), 0),
    ("schedule", "EVENT_SHR", "DEVICE_SCHEDULE_EVENT", "EVENT",
     F.join(["1", "k4", "com.example.cal", "Meeting", "Room 1", "default"]), 0),
    ("notification", "EVENT_SHR", "DEVICE_NOTIFICATION_EVENT", "EVENT",
     F.join(["1", "k5", "com.example.chat", "Alice", "Hello"]), 0),
    ("call", "EVENT_SHR", "DEVICE_CALL_EVENT", "EVENT", F.join(["RINGING", "+441234567", "Bob"]), 0),
    ("call-rejected", "EVENT_SHR", "DEVICE_CALL_EVENT", "EVENT", F.join(["REJECT", "MSG", "+441234567", "Later"]), 0),
    ("call-forward", "EVENT_SHR", "DEVICE_CALL_EVENT", "EVENT",
     F.join(["FORWARD", "START", "192.168.0.2", "192.168.0.3", "5004", "5006", "AMR", "a2V5"]), 0),
    ("sms-sink", "EVENT_SHR", "DEVICE_SMS_EVENT", "EVENT", F.join(["+441234567", "On my way"]), 0),
    ("sms-source", "EVENT_SHR", "DEVICE_SMS_EVENT", "EVENT", F.join(["+441234567", "Bob", "Hi"]), 0),
    ("clipboard", "EVENT_SHR", "DEVICE_CLIPBOARD_EVENT", "EVENT", "copied text", 0),
    ("multi-window", "EVENT_SHR", "DEVICE_MULTIWINDOW_EVENT", "EVENT", F.join(["true", "false"]), 0),
    ("launch-app", "EVENT_SHR", "DEVICE_LAUNCH_APP_EVENT", "EVENT", F.join(["1", "com.example.app"]), 0),
    ("rotate", "EVENT_SHR", "DEVICE_ROTATE_EVENT", "EVENT", "90", 0),
    ("rotate-changed", "EVENT_SHR", "DEVICE_ROTATE_CHANGED_EVENT", "EVENT", "270", 0),
    ("survey-log", "EVENT_SHR", "DEVICE_SERVEY_LOG_EVENT", "EVENT", F.join(["capture", "1"]), 0),
    ("auto-drag-drop", "EVENT_SHR", "DEVICE_AUTODRAGDROP_EVENT", "EVENT", "lock", 0),
    ("file-share-notice", "EVENT_SHR", "FILE_SHARE_NOTICE", "EVENT", "null", 0),
    ("permission-overlay-show", "EVENT_SHR", "SETTING_OVERLAY_NOTICE", "EVENT", "SHOW_PERMI", 0),
    ("permission-overlay-hide", "EVENT_SHR", "SETTING_OVERLAY_NOTICE", "EVENT", "HIDE_PERMI", 0),
    ("url", "EVENT_SHR", "URL_SHARE", "EVENT", "http://m.example.com/a", 0),
    ("message-count", "EVENT_SHR", "DEVICE_MESSAGECOUNT_EVENT", "EVENT", "3", 0),
    ("call-count", "EVENT_SHR", "DEVICE_CALLCOUNT_EVENT", "EVENT", "2", 0),
    ("notification-image", "EVENT_SHR", "DEVICE_NOTIFICATION_IMG_EVENT", "EVENT", F.join(["k5", "aW1n"]), 0),
    ("folder-transfer", "EVENT_SHR", "FOLDER_TRANSFER", "EVENT", "true", 0),
    ("drag-drop", "SKIN_ACT", "DRAG_DROP", "EVENT", F.join(["10", "20"]), 0),
    ("drag-enter", "SKIN_ACT", "DRAG_ENTER", "EVENT", F.join(["10", "20"]), 0),
    ("drag-pull", "SKIN_ACT", "DRAG_PULL", "EVENT", "1", 0),
    ("drag-start", "SKIN_ACT", "DRAG_START", "EVENT", "3", 2),
    ("drag-start-too-many", "SKIN_ACT", "DRAG_START", "EVENT", "1001", 0),
    ("drag-count", "SKIN_ACT", "DRAG_COUNT", "EVENT", "3", 0),
    ("transfer-count", "SKIN_ACT", "DEFAULT_FILETRANSFER_COUNT", "EVENT", "150", 0),
    ("clipboard-request", "SKIN_ACT", "CLIPBOARD_SHR_REQ", "EVENT", "null", 0),
    ("file-browser", "SKIN_ACT", "SHOW_LOOMWIRE_FILEBROWSER", "EVENT", "null", 0),
    ("file-history", "SKIN_ACT", "SHOW_LOOMWIRE_FILEHISTORY", "EVENT", "null", 0),
    ("url-request", "SKIN_ACT", "URL_REQUEST", "EVENT", "https://example.com/", 0),
    ("media-start", "MEDIA_SHR", "MEDIA_SHR_START", "EVENT", VIDEO, 0),
    ("media-start-rtsp", "MEDIA_SHR", "MEDIA_SHR_START", "EVENT", "video/mp4rtsp://192.168.0.2:7236/s", 0),
    ("media-stop", "MEDIA_SHR", "MEDIA_SHR_STOP", "EVENT", "null", 0),
    ("web-content", "MEDIA_SHR", "WEBCONTENT_SHR", "EVENT", "text/htmlhttp://192.168.0.2:6007/p.html", 0),
    ("file-start", "FILE_SHR", "FILE_SHR_START", "EVENT", "image/jpeg" + ENTRY, 0),
    ("file-list", "FILE_SHR", "FILELIST_SHR", "EVENT", LIST.join(["image/jpeg" + ENTRY, "text/plain" + ENTRY]), 0),
    ("file-list-folder", "FILE_SHR", "FILELIST_SHR", "EVENT",
     LIST.join([FOLDER + "/DCIM", "image/jpeg" + ENTRY, "image/jpeg" + ENTRY.replace("a.jpg", "b.jpg")]), 2),
    ("file-stop", "FILE_SHR", "FILE_SHR_STOP", "EVENT", "null", 0),
    ("file-finish", "FILE_SHR", "FILE_SHR_FINISH", "EVENT", "null", 0),
    ("unknown", "NOT_A_MAIN", "NOT_A_SUB", "EVENT", "x", 0),
]


def text(main, sub, kind, parameter):
    # The length field counts UTF-16 code units of the parameter.
    length = len(parameter.encode("utf-16-le")) // 2
    return "%02d 0 %s %s %s %s" % (length, main, sub, kind, parameter)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, main_command, sub, kind, parameter, flags in SEEDS:
        with open(os.path.join(out, "class-" + name), "wb") as f:
            f.write(bytes([flags]) + text(main_command, sub, kind, parameter).encode("utf-8"))


if __name__ == "__main__":
    main()
