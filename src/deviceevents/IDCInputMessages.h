// Input messages: scan codes of key presses, wheel steps over the mirrored
// screen, the lock keys, and the soft-keyboard and pointer-icon messages the
// phone may send.
#pragma once

#include "deviceevents/IDCSessionMessages.h"

inline constexpr IDCNamedValue kIDCWheelTypes[] = {
    {"IDCMouseEventScrollUp", 7},
    {"IDCMouseEventScrollDown", 8},
    {"IDCMouseEventScrollLeft", 11},
    {"IDCMouseEventScrollRight", 12},
};

inline const QString IDCMouseEventScrollUp = QStringLiteral("IDCMouseEventScrollUp");
inline const QString IDCMouseEventScrollDown = QStringLiteral("IDCMouseEventScrollDown");
inline const QString IDCMouseEventScrollLeft = QStringLiteral("IDCMouseEventScrollLeft");
inline const QString IDCMouseEventScrollRight = QStringLiteral("IDCMouseEventScrollRight");

// PC_KEY / KEY_DOWN / EVENT: the phone's scan code as the whole parameter.
class IDCKeyDownMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCKeyDownMessage, IDCMessage)
    int scanCode = 0;

protected:
    void buildParameter() override { parameter = QString::number(scanCode); }
    void parseParameter() override { scanCode = parameterText().toInt(); }
};

// PC_KEY / KEY_UP / EVENT.
class IDCKeyUpMessage : public IDCKeyDownMessage {
    IDC_MESSAGE_CLASS(IDCKeyUpMessage, IDCKeyDownMessage)
};

// PC_KEY / MOUSE_EVENT / EVENT: wheel type, x and y in phone pixels. Never logged.
class IDCMouseEventMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCMouseEventMessage, IDCMessage)
    QString mouseEventType;
    int xPosition = 0;
    int yPosition = 0;
    bool shouldLogMessage() const override { return false; }

protected:
    void buildParameter() override;
    void parseParameter() override;
};

// PC_KEY / LOCK_KEY_STATE / EVENT: "0" or "1" each (sent only).
class IDCLockKeyStateMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCLockKeyStateMessage, IDCMessage)
    QString numLockState;
    QString capsLockState;
    QString scrollLockState;

protected:
    void buildParameter() override {
        parameter = idcJoinFields({numLockState, capsLockState, scrollLockState});
    }
};

// SIP / SHOW_SIP / EVENT.
class IDCShowSIPMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCShowSIPMessage, IDCMessage)

protected:
    void buildParameter() override { parameter = QString(""); }
};

// SIP / HIDE_SIP / EVENT.
class IDCHideSIPMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCHideSIPMessage, IDCMessage)

protected:
    void buildParameter() override { parameter = QString(""); }
};

// SIP / KEY_VALUE / EVENT: the key code text as the whole parameter.
class IDCKeyValueMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCKeyValueMessage, IDCMessage)
    QString keyCode;

protected:
    void buildParameter() override { parameter = keyCode.isNull() ? QString("") : keyCode; }
    void parseParameter() override { keyCode = parameterText(); }
};

// MOUSE_CONTROL / MOUSE_ICON_CHANGE / EVENT (received only).
class IDCMouseSyncMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCMouseSyncMessage, IDCMessage)
    QString info;

protected:
    void parseParameter() override { info = parameterText(); }
};
