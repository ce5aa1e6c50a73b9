// Small helpers that the phone-screen window controller's files share: the notifications it
// posts, the screens it measures against and the names its log gives the window states.
#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <any>

#include "foundation/NotificationCenter.h"

namespace ptlwindow {

// The toolbar's icon families (MTToolbarButtonCell types) and the quick input button's
// (MTControlButtonCell type), with the sizes their images are drawn at.
inline constexpr int kToolbarMode = 0;
inline constexpr int kToolbarPin = 1;
inline constexpr int kToolbarRotate = 2;
inline constexpr int kToolbarRotateLandscape = 3;
inline constexpr int kToolbarCapture = 4;
inline constexpr int kToolbarShareUrl = 6;
inline constexpr int kToolbarSideBySide = 7;
inline constexpr int kControlTextInput = 6;
inline constexpr QSize kToolbarIconSize{24, 24};
inline constexpr QSize kControlIconSize{16, 16};

inline const char* stateName(int s) {
    switch (s) {
        case 0:
            return "PTLWindowStateDisconnected";
        case 1:
            return "PTLWindowStateConnecting";
        case 2:
            return "PTLWindowStateConnected";
        case 3:
            return "PTLWindowStateSourceWorking";
        case 4:
            return "PTLWindowStateCallForwarding";
        default:
            return "unknown";
    }
}

inline void post(const QString& name, std::any object = {}, const QVariantMap& info = {}) {
    NotificationCenter::defaultCenter().post(name, std::move(object), info);
}

inline QScreen* screenOf(QWidget* w) {
    QScreen* s = w->screen();
    return s ? s : QGuiApplication::primaryScreen();
}

inline double primaryHeight() {
    QScreen* p = QGuiApplication::primaryScreen();
    return p ? p->geometry().height() : 0;
}

}  // namespace ptlwindow
