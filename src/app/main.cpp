// torvane-vyn: the application. Composes the modules, runs the launch sequence, shows the status
// item and runs the main thread's event loop until the orderly quit (Exit, SIGTERM, SIGINT).
#include <QApplication>

#include "app/AppChildFactory.h"
#include "app/AppComposition.h"
#include "app/DashboardComposition.h"
#include "app/LoomWireMainController.h"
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
    // The screen-sharing session and the phone-screen window; then the main window controller,
    // the status item, the first-launch view and USB connectivity (which take the main channel's
    // calls into the main window).
    AppComposition session(factory, settings, {});
    DashboardComposition dashboard(settings, factory);
    LoomWireServices services;
    services.mainWindow = dashboard.mainWindowServices();
    services.connectivity = dashboard.connectivityServices();
    services.session = session.services().session;
    auto controller = MTOperator::create<LoomWireMainController>(factory, services, settings);
    LoomWireMainController::setSharedInstance(controller.get());

    MTAppDelegate delegate(*controller, services, settings);
    QObject::connect(&delegate, &MTAppDelegate::terminated, &app, [&session] {
        session.shutdown();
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
    dashboard.compose(*controller, delegate);
    session.attachSession(*controller, delegate, *dashboard.mainWindowController());
    // The first-launch view's load starts the connection road (and, once, the device machinery).
    dashboard.firstLaunchViewDidLoad();

    const int status = app.exec();
    LoomWireMainController::setSharedInstance(nullptr);
    return status;
}
