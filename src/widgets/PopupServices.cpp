#include "widgets/WidgetsServices.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "foundation/Settings.h"
#include "foundation/ShortCutRecorderStore.h"

namespace {
PopupServices gDefault;
PopupServices* gInstalled = nullptr;
}  // namespace

PopupServices& PopupServices::instance() {
    return gInstalled ? *gInstalled : gDefault;
}

void PopupServices::setInstance(PopupServices* services) {
    gInstalled = services;
}

QPoint PopupServices::getCenterOrigin(const QSize& size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    return area.center() - QPoint(size.width() / 2, size.height() / 2);
}

void PopupServices::activateIgnoringOtherApps() {
    if (QWidget* window = QApplication::activeWindow()) {
        window->raise();
        window->activateWindow();
    }
}

bool PopupServices::isRegisteredShortCut(int key, Qt::KeyboardModifiers modifiers) {
    return ShortCutRecorderStore::isRegisteredQtShortCut(key, modifiers);
}

QVariant PopupServices::userDefault(const QString& key) {
    return Settings::standardUserDefaults().value(key);
}

void PopupServices::setUserDefault(const QString& key, const QVariant& value) {
    Settings::standardUserDefaults().setValue(key, value);
}

void PopupServices::removeUserDefault(const QString& key) {
    Settings::standardUserDefaults().remove(key);
}

void PopupServices::synchronizeUserDefaults() {
    Settings::standardUserDefaults().synchronize();
}
