#include "stream/input/EventShareMessage.h"

#include <QJsonDocument>

QJsonObject EventShareMessage::dictionary() const {
    return QJsonObject{{"TYPE", type()}, {"MSG", messageName_}, {"PARAM", params_}};
}

QString EventShareMessage::description() const {
    return QStringLiteral("EventShareMessage\ndictionary: %1")
        .arg(QString::fromUtf8(QJsonDocument(dictionary()).toJson(QJsonDocument::Compact)));
}

bool EventShareMessage::isSingleMouseUp() const {
    return messageName_ == QLatin1String("TOUCH_EVENT") && params_.value("pointerCount").toInt() == 1 &&
           params_.value("eventType").toInt() == 1;
}

QByteArray EventShareMessage::frame(uint32_t sid) const {
    const QByteArray json = QJsonDocument(dictionary()).toJson(QJsonDocument::Compact);
    QByteArray out(kHeaderSize, '\0');
    const auto len = uint32_t(json.size());
    for (int i = 0; i < 4; ++i) {
        out[i] = char((len >> (24 - 8 * i)) & 0xff);
        out[4 + i] = char((sid >> (24 - 8 * i)) & 0xff);
    }
    out.append(json);
    return out;
}

EventShareMessagePtr EventShareMessage::touch(int eventType, int x0, int y0) {
    return std::make_shared<EventShareMessage>(
        QStringLiteral("TOUCH_EVENT"),
        QJsonObject{{"eventType", eventType}, {"pointerCount", 1}, {"id0", 0}, {"x0", x0}, {"y0", y0}});
}

EventShareMessagePtr EventShareMessage::doubleTouch(int eventType, int x0, int y0, int x1, int y1) {
    return std::make_shared<EventShareMessage>(QStringLiteral("TOUCH_EVENT"),
                                               QJsonObject{{"eventType", eventType},
                                                           {"pointerCount", 2},
                                                           {"id0", 0},
                                                           {"x0", x0},
                                                           {"y0", y0},
                                                           {"id1", 1},
                                                           {"x1", x1},
                                                           {"y1", y1}});
}

EventShareMessagePtr EventShareMessage::scroll(int eventType, int x, int y) {
    return std::make_shared<EventShareMessage>(QStringLiteral("MOUSE_EVENT"),
                                               QJsonObject{{"eventType", eventType}, {"x", x}, {"y", y}});
}

EventShareMessagePtr EventShareMessage::key(int key, int motion) {
    return std::make_shared<EventShareMessage>(QStringLiteral("KEY_EVENT"),
                                               QJsonObject{{"key", key}, {"motion", motion}});
}
