// The Wi-Fi Display user input back channel packets of the generic input category, as the desktop
// sends them to the phone: pointer down, up and move with one or two pointers, and the phone's
// side keys. All multi-byte fields are big-endian; no time stamp.
//
//   offset 0  u8   version / time-stamp flag / reserved   0x00
//   offset 1  u8   reserved / input category              0x00 (generic)
//   offset 2  u16  packet length                          body length + 7
//   offset 4  u8   generic input type                     inputType
//   offset 5  u16  body length                            n
//   offset 7  n    body
//
// One pointer (6 bytes): u8 count 1, u8 id 0, u16 x, u16 y.
// Two pointers (11 bytes): u8 count 2, u8 id 0, u16 x0, u16 y0, u8 id 1, u16 x1, u16 y1.
// Key (5 bytes): u8 0, u8 keyCode1, u8 keyCode2, u8 0, u8 0.
// Coordinates are written as their low 16 bits, key codes as their low 8 bits.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class UIBCMessage {
public:
    static constexpr int kHeaderSize = 7;

    virtual ~UIBCMessage() = default;
    virtual int inputType() const { return 0; }
    // The body by kind.
    virtual QByteArray inputDetailData() const { return {}; }
    // The whole packet.
    QByteArray data() const;
    QString description() const;
    virtual bool isMouse() const { return false; }
    virtual bool isMouseUp() const { return false; }
};

class UIBCMouseMessage : public UIBCMessage {
public:
    UIBCMouseMessage(int type, int x, int y) : type_(type), xPosition(x), yPosition(y) {}
    int inputType() const override { return type_; }
    QByteArray inputDetailData() const override;
    bool isMouse() const override { return true; }
    bool isMouseUp() const override { return type_ == kUp; }

    enum : int { kDown = 0, kUp = 1, kMove = 2, kPressed = 11, kReleased = 12 };

private:
    int type_;

public:
    int xPosition;
    int yPosition;
};

class UIBCDoubleMouseMessage : public UIBCMessage {
public:
    UIBCDoubleMouseMessage(int type, int x0, int y0, int x1, int y1)
        : type_(type), x0Position(x0), y0Position(y0), x1Position(x1), y1Position(y1) {}
    int inputType() const override { return type_; }
    QByteArray inputDetailData() const override;
    bool isMouse() const override { return true; }

private:
    int type_;

public:
    int x0Position, y0Position, x1Position, y1Position;
};

class UIBCKeyMessage : public UIBCMessage {
public:
    enum : int { kKeyDown = 3, kKeyUp = 4 };
    UIBCKeyMessage(int type, int code1, int code2) : type_(type), keyCode1(code1), keyCode2(code2) {}
    int inputType() const override { return type_; }
    QByteArray inputDetailData() const override;

    void setAsMenuKey() { keyCode1 = 255, keyCode2 = 25; }
    void setAsHomeKey() { keyCode1 = 255, keyCode2 = 26; }
    void setAsBackKey() { keyCode1 = 255, keyCode2 = 27; }
    void setAsRecentAppKey() { keyCode1 = 255, keyCode2 = 30; }
    void setAsAppSwitchKey() { keyCode1 = 255, keyCode2 = 31; }

private:
    int type_;

public:
    int keyCode1;
    int keyCode2;
};

using UIBCMessagePtr = std::shared_ptr<UIBCMessage>;

static_assert(UIBCMessage::kHeaderSize == 1 + 1 + 2 + 1 + 2, "version, category, length, type, body length");
