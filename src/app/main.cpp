// torvane-vyn: the application. Composes the modules, runs the launch sequence, shows the tray
// icon and runs the main thread's event loop until the orderly quit (Quit, SIGTERM, SIGINT).
#include <QApplication>

#include "app/AppChildFactory.h"
#include "app/LoomWireMainController.h"
#include "app/LoomWireTrayIcon.h"
#include "app/MTAppDelegate.h"
#include "foundation/Settings.h"
#include "platform/TerminationSignals.h"

int main(int argc, char** argv) {
    // The registered defaults are in place before any other code reads a setting.
    Settings& settings = Settings::standardUserDefaults();

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    app.setApplicationDisplayName(QStringLiteral("Torvane Vyn"));
    app.setApplicationVersion(QStringLiteral(TV_APP_VERSION));

    AppChildFactory factory(settings);
    auto controller = MTOperator::create<LoomWireMainController>(factory, LoomWireServices{}, settings);
    LoomWireMainController::setSharedInstance(controller.get());

    MTAppDelegate delegate(*controller, LoomWireServices{}, settings);
    QObject::connect(&delegate, &MTAppDelegate::terminated, &app, [] { QCoreApplication::exit(0); });
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &delegate,
                     [&delegate](int) { delegate.terminate(); });

    if (!delegate.applicationWillFinishLaunching() || !delegate.applicationDidFinishLaunching()) {
        LoomWireMainController::setSharedInstance(nullptr);
        return 0;
    }
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState s) {
                         if (s == Qt::ApplicationActive) {
                             delegate.applicationWillBecomeActive();
                         } else if (s == Qt::ApplicationInactive) {
                             delegate.applicationDidResignActive();
                         }
                     });
    LoomWireTrayIcon tray(delegate);
    tray.show();
    // The first-launch view starts the device machinery; until the main window is composed the
    // application starts it itself.
    delegate.willBeStartDeviceNotify();

    const int status = app.exec();
    LoomWireMainController::setSharedInstance(nullptr);
    return status;
}
