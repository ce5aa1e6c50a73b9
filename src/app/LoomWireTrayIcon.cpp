#include "app/LoomWireTrayIcon.h"

#include <QPainter>
#include <QPixmap>

#include "app/MTAppDelegate.h"
#include "foundation/Bundle.h"

LoomWireTrayIcon::LoomWireTrayIcon(MTAppDelegate& delegate, QObject* parent)
    : QObject(parent), delegate_(delegate) {
    QAction* quit = menu_.addAction(Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable(
        QStringLiteral("Quit"), QStringLiteral("Quit")));
    connect(quit, &QAction::triggered, &delegate_, [this] { delegate_.terminate(); });
    icon_.setIcon(makeIcon());
    icon_.setToolTip(QStringLiteral("Torvane Vyn"));
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            delegate_.applicationShouldHandleReopen();
        }
    });
}

void LoomWireTrayIcon::show() {
    icon_.show();
}

QIcon LoomWireTrayIcon::makeIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x6f, 0xb2));
        p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);
        const QRectF phone(size * 0.32, size * 0.14, size * 0.36, size * 0.72);
        p.setBrush(Qt::white);
        p.drawRoundedRect(phone, size * 0.06, size * 0.06);
        p.setBrush(QColor(0x1f, 0x6f, 0xb2));
        p.drawRect(phone.adjusted(size * 0.05, size * 0.08, -size * 0.05, -size * 0.14));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
