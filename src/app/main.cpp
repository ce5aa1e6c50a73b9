// torvane-vyn: the application. Runs the one composition of the application (AppComposition):
// the launch sequence, the status item, and the main thread's event loop until the orderly quit
// (Exit, SIGTERM, SIGINT).
#include <QApplication>
#include <cstdio>

#include "app/AppAlert.h"
#include "app/AppComposition.h"
#include "app/MallocTuning.h"
#include "app/TLMutexCheck.h"
#include "foundation/Settings.h"
#include "platform/DisplayCheck.h"

int main(int argc, char** argv) {
    // Before the first thread starts: how the allocator keeps what the sessions free.
    MallocTuning::apply();

    // The registered defaults are in place before any other code reads a setting.
    Settings& settings = Settings::standardUserDefaults();

    // Qt's own message for a display it cannot open points the person at reinstalling.
    if (const QString problem = DisplayCheck::problem(DisplayCheck::current()); !problem.isEmpty()) {
        std::fprintf(stderr, "torvane-vyn: %s\n", qPrintable(problem));
        return 1;
    }
    // The launch checks' process list is read while Qt starts.
    TLMutexCheck::readProcessListAhead();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    app.setApplicationDisplayName(QStringLiteral("Torvane Vyn"));
    app.setApplicationVersion(QStringLiteral(TV_APP_VERSION));

    AppComposition composition(settings, {});
    if (!composition.launch()) {
        // A launch refused with an alert (a conflicting program, no input access) ends once the
        // person has read it.
        if (AppAlert::openCount() > 0) {
            AppAlert::whenAllClosed([] { QCoreApplication::quit(); });
            app.exec();
        }
        return 0;
    }
    return app.exec();
}
