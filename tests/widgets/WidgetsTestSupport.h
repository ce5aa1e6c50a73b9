// Helpers shared by the widget kit's tests: one QApplication, synthetic pointer events sent
// straight to a widget, offscreen rendering on white, and image comparison by sampled pixels.
#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <cmath>

#include "support/TestSupport.h"
#include "widgets/SkinImage.h"
#include "widgets/WidgetsServices.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

// The binary's QApplication, on Qt's offscreen platform unless the run names another.
inline QApplication* ensureApp() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return qobject_cast<QApplication*>(ensureTestApp());
}

// Pointer events delivered as the window system would deliver them to `w`.
namespace Pointer {
inline quint64& clock() {
    static quint64 t = 1000;
    return t;
}
inline void send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button,
                 Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    event.setTimestamp(++clock());
    QApplication::sendEvent(w, &event);
}
inline void press(QWidget* w, QPointF at) {
    send(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
inline void drag(QWidget* w, QPointF at) {
    send(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}
inline void move(QWidget* w, QPointF at) {
    send(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}
inline void release(QWidget* w, QPointF at) {
    send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
inline void doubleClick(QWidget* w, QPointF at) {
    press(w, at);
    release(w, at);
    send(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    release(w, at);
}
inline void enter(QWidget* w, QPointF at = QPointF(1, 1)) {
    QEnterEvent event(at, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &event);
}
inline void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}
inline QPointF centre(QWidget* w) {
    return QPointF(w->width() / 2.0, w->height() / 2.0);
}
}  // namespace Pointer

// The widget painted on a white, opaque image of its own size (1x).
inline QImage renderOnWhite(QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    w->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// How far `rendered` (inside `area`) is from the bundle image `name` stretched over `area`,
// over a grid of sample points where the image is opaque: the largest component difference.
// 255 when the image is missing or has no opaque sample.
inline int sampleDistance(const QImage& rendered, const QRect& area, const QString& name) {
    const QImage expected = SkinImage::named(name).convertToFormat(QImage::Format_ARGB32);
    if (expected.isNull() || area.isEmpty()) {
        return 255;
    }
    const QImage scaled = expected.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    int worst = -1;
    for (int gy = 1; gy < 8; ++gy) {
        for (int gx = 1; gx < 8; ++gx) {
            const int x = area.width() * gx / 8;
            const int y = area.height() * gy / 8;
            const QColor want = scaled.pixelColor(x, y);
            if (want.alpha() != 255) {
                continue;
            }
            const QColor got = rendered.pixelColor(area.x() + x, area.y() + y);
            const int d = std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                                    std::abs(got.blue() - want.blue())});
            worst = std::max(worst, d);
        }
    }
    return worst < 0 ? 255 : worst;
}

// The candidate whose image `rendered` shows in `area` ("" when none matches within 8).
inline QString shownImage(const QImage& rendered, const QRect& area, const QStringList& candidates) {
    QString best;
    int bestDistance = 9;
    for (const QString& name : candidates) {
        const int d = sampleDistance(rendered, area, name);
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

// A services fake that records what the kit asked for.
class RecordingServices : public WidgetsServices {
public:
    RecordingServices() { WidgetsServices::setInstance(this); }
    ~RecordingServices() override { WidgetsServices::setInstance(nullptr); }
    void postNotification(const QString& name, QObject* object) override { posted.append({name, object}); }
    void openUrl(const QUrl& url) override { opened.append(url); }
    void showLicenseInfoPopup() override { ++licence; }
    void showOpenSourcePopup() override { ++openSource; }
    void checkMouseLocalToCloseMoreDrop() override { ++moreDropChecks; }
    QString userDefaultString(const QString& key) override { return defaults.value(key); }

    QList<QPair<QString, QObject*>> posted;
    QList<QUrl> opened;
    int licence = 0;
    int openSource = 0;
    int moreDropChecks = 0;
    QHash<QString, QString> defaults;
};
