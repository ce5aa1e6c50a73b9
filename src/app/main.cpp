// torvane-vyn: the application. Composes the modules, runs the launch sequence, shows the tray
// icon and runs the main thread's event loop until the orderly quit (Quit, SIGTERM, SIGINT).
#include <QApplication>

#include "app/AppChildFactory.h"
#include "app/AppComposition.h"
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
    AppComposition composition(factory, settings, {});
    auto controller = MTOperator::create<LoomWireMainController>(factory, composition.services(), settings);
    LoomWireMainController::setSharedInstance(controller.get());

    MTAppDelegate delegate(*controller, composition.services(), settings);
    composition.attach(*controller, delegate);
    QObject::connect(&delegate, &MTAppDelegate::terminated, &app, [&composition] {
        composition.shutdown();
        QCoreApplication::exit(0);
    });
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
    // The first-launch view's start: the device machinery, then the USB service.
    composition.startDevices();

    const int status = app.exec();
    LoomWireMainController::setSharedInstance(nullptr);
    return status;
}
