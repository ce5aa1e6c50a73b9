// The application's tray icon with a menu holding Quit, so that the application can be used and
// ended on its own until the full status item is composed. A click on the icon stands for the
// click on the Dock icon.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

class MTAppDelegate;

class LoomWireTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit LoomWireTrayIcon(MTAppDelegate& delegate, QObject* parent = nullptr);
    void show();
    QSystemTrayIcon& icon() { return icon_; }

    // The icon drawn in code: a phone outline on a rounded square.
    static QIcon makeIcon();

private:
    MTAppDelegate& delegate_;
    QMenu menu_;
    QSystemTrayIcon icon_;
};
