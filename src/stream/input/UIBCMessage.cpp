#include "stream/input/UIBCMessage.h"

namespace {
void putU16(QByteArray& out, int v) {
    out.append(char((v >> 8) & 0xff));
    out.append(char(v & 0xff));
}
}  // namespace

QByteArray UIBCMessage::data() const {
    const QByteArray body = inputDetailData();
    QByteArray out;
    out.reserve(kHeaderSize + body.size());
    out.append('\0');
    out.append('\0');
    putU16(out, int(body.size()) + kHeaderSize);
    out.append(char(inputType() & 0xff));
    putU16(out, int(body.size()));
    out.append(body);
    return out;
}

QString UIBCMessage::description() const {
    return QStringLiteral("UIBCMessage inputType %1\ndata: %2")
        .arg(inputType())
        .arg(QString::fromLatin1(data().toHex(' ')));
}

QByteArray UIBCMouseMessage::inputDetailData() const {
    QByteArray b;
    b.append(char(1));
    b.append(char(0));
    putU16(b, xPosition);
    putU16(b, yPosition);
    return b;
}

QByteArray UIBCDoubleMouseMessage::inputDetailData() const {
    QByteArray b;
    b.append(char(2));
    b.append(char(0));
    putU16(b, x0Position);
    putU16(b, y0Position);
    b.append(char(1));
    putU16(b, x1Position);
    putU16(b, y1Position);
    return b;
}

QByteArray UIBCKeyMessage::inputDetailData() const {
    QByteArray b;
    b.append(char(0));
    b.append(char(keyCode1 & 0xff));
    b.append(char(keyCode2 & 0xff));
    b.append(char(0));
    b.append(char(0));
    return b;
}
