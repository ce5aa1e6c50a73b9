// The yardstick of the launch benchmark: the least a Qt 6 program does to show a tray icon (one
// application object, one icon drawn in code, the event loop), started the same way as
// torvane-vyn on the same desktop.
#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.show();
    return app.exec();
}
