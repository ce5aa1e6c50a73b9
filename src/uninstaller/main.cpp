// loomwire-uninstall: removes Torvane Vyn from this computer (see LoomWireUninstall.h).
#include <QApplication>
#include <cstdio>

#include "uninstaller/UninstallWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    uninstall::UninstallWindow window(uninstall::systemEnvironment());
    QObject::connect(&window, &uninstall::UninstallWindow::finished, [](const uninstall::UninstallReport& r) {
        for (const QString& line : r.lines) {
            std::printf("%s\n", qPrintable(line));
        }
        std::fflush(stdout);
    });
    window.show();
    return app.exec();
}
