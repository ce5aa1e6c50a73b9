// The EventShare input notifications of the framed stream's phones: JSON objects
// {"TYPE": "NOTI", "MSG": name, "PARAM": {...integers}} in frames of
//
//   offset 0  u32 payload length (big-endian)
//   offset 4  u32 sequence number (big-endian), 1 for the first frame of a connection
//   offset 8  the JSON text in UTF-8
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <memory>

class EventShareMessage {
public:
    static constexpr int kHeaderSize = 8;

    EventShareMessage(QString messageName, QJsonObject params)
        : messageName_(std::move(messageName)), params_(std::move(params)) {}

    QString type() const { return QStringLiteral("NOTI"); }
    QString messageName() const { return messageName_; }
    const QJsonObject& params() const { return params_; }
    QJsonObject dictionary() const;
    QString description() const;

    bool isScroll() const { return messageName_ == QLatin1String("MOUSE_EVENT"); }
    // The final one-pointer up of a zoom gesture.
    bool isSingleMouseUp() const;

    // The frame carrying this message with sequence number `sid`.
    QByteArray frame(uint32_t sid) const;

    static std::shared_ptr<EventShareMessage> touch(int eventType, int x0, int y0);
    static std::shared_ptr<EventShareMessage> doubleTouch(int eventType, int x0, int y0, int x1, int y1);
    static std::shared_ptr<EventShareMessage> scroll(int eventType, int x, int y);
    static std::shared_ptr<EventShareMessage> key(int key, int motion);

private:
    QString messageName_;
    QJsonObject params_;
};

using EventShareMessagePtr = std::shared_ptr<EventShareMessage>;

static_assert(EventShareMessage::kHeaderSize == 4 + 4, "length, sequence number");
