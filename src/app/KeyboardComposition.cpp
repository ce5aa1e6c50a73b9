#include "app/KeyboardComposition.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include "app/LoomWireMainController.h"
#include "foundation/ScanCode.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/PTLController.h"
#include "screenshare/PTLFullScreenWindowController.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/PTLWindowNotifications.h"

KeyboardComposition::KeyboardComposition(LoomWireMainController& main) : main_(main) {
    // The phone's screen shows: the keys typed into its window go to the phone from now on.
    observers_.add(PTLNote::StartShowingVyn, [this](const Notification&) { startListener(); });
    // Keyboard and mouse sharing takes its modifiers from the raw keyboard too, also when the
    // phone's screen was never shown in this run.
    modeWatch_ = QObject::connect(&main, &LoomWireMainController::mainStateChanged, [this](int state) {
        if (state == LoomWireMainStateKMS) {
            startListener();
        }
    });
}

KeyboardComposition::~KeyboardComposition() {
    QObject::disconnect(modeWatch_);
    HIDListener::sharedInstance().removeDelegate(&sessionKeys_);
}

void KeyboardComposition::startListener() {
    const auto listener = HIDListener::sharedPointer();
    if (listener->state() == MTOperator::Stopped) {
        main_.startChildOperator(listener);
    }
}

void KeyboardComposition::addSession(PTLController* session) {
    sessionKeys_.session = session;
    HIDListener::sharedInstance().addDelegate(&sessionKeys_);
}

void KeyboardComposition::removeSession(PTLController* session) {
    if (sessionKeys_.session == session) {
        HIDListener::sharedInstance().removeDelegate(&sessionKeys_);
        sessionKeys_.session = nullptr;
    }
}

void KeyboardComposition::SessionKeys::hidListenerKeyDownForKeyWithScanCode(HIDListener*, int scanCode) {
    if (session) {
        session->hidListenerKeyDownForKeyWithScanCode(scanCode);
    }
}

void KeyboardComposition::SessionKeys::hidListenerKeyUpForKeyWithScanCode(HIDListener*, int scanCode) {
    if (session) {
        session->hidListenerKeyUpForKeyWithScanCode(scanCode);
    }
}

bool KeyboardComposition::isApplicationActive() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

PTLKeyWindow KeyboardComposition::keyWindow() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return PTLKeyWindow::None;
    }
    const QWidget* active = QApplication::activeWindow();
    if (!active) {
        return PTLKeyWindow::None;
    }
    if (PTLWindowController::hasInstance() && PTLWindowController::sharedInstance()->window() == active) {
        return PTLKeyWindow::PhoneScreen;
    }
    if (PTLFullScreenWindowController::hasInstance() &&
        PTLFullScreenWindowController::sharedInstance().isKeyWindow()) {
        return PTLKeyWindow::FullScreen;
    }
    // The plain window class only, not the windows built on it.
    if (qstrcmp(active->metaObject()->className(), "TLWindow") == 0) {
        return PTLKeyWindow::TLWindow;
    }
    return PTLKeyWindow::Other;
}

bool KeyboardComposition::isControlHeld() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
}

bool KeyboardComposition::isCommandHeld() {
    // The Super keys stand for the Command keys.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           (QGuiApplication::queryKeyboardModifiers() & Qt::MetaModifier);
}

bool KeyboardComposition::phoneWindowIsKeyAndShown() {
    if (!isApplicationActive() || keyWindow() != PTLKeyWindow::PhoneScreen) {
        return false;
    }
    const QWidget* window = PTLWindowController::sharedInstance()->window();
    return window && !window->isMinimized();
}

qint64 KeyboardComposition::scanCodeOfKeyEvent(const QVariant& event) {
    quint32 keycode = 0;
    if (event.metaType() == QMetaType::fromType<PTLKeyEvent>()) {
        keycode = event.value<PTLKeyEvent>().nativeScanCode;
    } else if (event.metaType().id() == QMetaType::QVariantMap) {
        keycode = event.toMap().value(QStringLiteral("nativeScanCode")).toUInt();
    } else {
        keycode = event.toUInt();
    }
    return ScanCode::scanCodeWithXKeycode(keycode);
}
