// The update service's answer: the whole check of the update controller over an answer read from
// a local file (the service address is a file: address, so nothing leaves the machine), its JSON
// record, the version comparison and, for an offer, the package's file name made from the
// offered version and address. That name is a file in the user's Downloads folder: whatever the
// answer says, it must stay one plain name of our own there.
//
// Input: the body of the answer.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "app/LiveUpdateController.h"
#include "foundation/Settings.h"

namespace {

// Takes every call of the check without a window or a notification.
struct QuietHost : LiveUpdateHost {
    void showCheckingPopup() override {}
    void closeCheckingPopup() override {}
    void showLatestUpdatePopup() override {}
    void showOfferPopup(LiveUpdateController&) override {}
    void showErrorMessage(const QString&, const QString&) override {}
    void closeMainWindowAndStopSession() override {}
    void openPackage(const QString&) override {}
    void terminate() override {}
};

struct Fixture {
    QTemporaryDir folder;
    QString answerPath;
    std::unique_ptr<Settings> settings;
    QuietHost host;
    std::unique_ptr<LiveUpdateController> controller;

    Fixture() {
        if (!folder.isValid() || !QDir(folder.path()).mkpath(QStringLiteral("service/version"))) {
            std::abort();
        }
        // The controller asks for <base>/version/Mac.
        answerPath = folder.filePath(QStringLiteral("service/version/Mac"));
        settings = std::make_unique<Settings>(folder.filePath(QStringLiteral("settings.conf")));
        settings->setValue(QStringLiteral("LiveUpdate_ProdServer"),
                           QUrl::fromLocalFile(folder.filePath(QStringLiteral("service"))).toString());
        LiveUpdateConfig config;
        config.runningVersion = QStringLiteral("1.2.3");
        config.downloadFolder = folder.filePath(QStringLiteral("downloads"));
        controller = std::make_unique<LiveUpdateController>(*settings, &host, config);
    }
};

void ensureApp() {
    static int argc = 1;
    static char name[] = "live_update_answer_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    (void)app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApp();
    static Fixture* f = new Fixture;
    QFile answer(f->answerPath);
    if (!answer.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        answer.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
        std::abort();
    }
    answer.close();

    QEventLoop loop;
    std::optional<LiveUpdateController::Outcome> outcome;
    const auto connection = QObject::connect(f->controller.get(), &LiveUpdateController::checkFinished, &loop,
                                             [&](LiveUpdateController::Outcome o) {
                                                 outcome = o;
                                                 loop.quit();
                                             });
    f->controller->checkLiveUpdate(size % 2 == 1);
    if (!outcome) {
        loop.exec();
    }
    QObject::disconnect(connection);

    if (outcome == LiveUpdateController::Outcome::Offer) {
        const QString name = LiveUpdateController::packageFileName(f->controller->latestVersion(),
                                                                   f->controller->downloadURL());
        static const QRegularExpression plain(QStringLiteral("^TorvaneVyn[A-Za-z0-9_.-]*$"));
        if (!plain.match(name).hasMatch()) {
            std::abort();  // a name that leaves the folder, hides itself or is not ours
        }
    }
    return 0;
}
