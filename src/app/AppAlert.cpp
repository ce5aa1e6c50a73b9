#include "app/AppAlert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

#include "foundation/VynDeskLogger.h"

namespace {
AppAlert::Presenter& presenter() {
    static AppAlert::Presenter p;
    return p;
}

int& openAlerts() {
    static int n = 0;
    return n;
}

std::function<void()>& allClosed() {
    static std::function<void()> f;
    return f;
}

void alertClosed() {
    if (--openAlerts() == 0) {
        if (auto done = std::exchange(allClosed(), nullptr)) {
            done();
        }
    }
}
}  // namespace

int AppAlert::openCount() {
    return openAlerts();
}

void AppAlert::whenAllClosed(std::function<void()> done) {
    if (openAlerts() == 0) {
        if (done) {
            done();
        }
        return;
    }
    allClosed() = std::move(done);
}

void AppAlert::setPresenter(Presenter p) {
    presenter() = std::move(p);
}

bool AppAlert::logsInsteadOfShowing() {
    return qgetenv("TV_ALERT_LOG") == "1" ||
           qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr;
}

void AppAlert::show(const QString& messageText, const QString& informativeText, const QString& buttonTitle) {
    if (presenter()) {
        presenter()(messageText, informativeText);
        return;
    }
    if (logsInsteadOfShowing()) {
        VYN_LOG("[Alert] %s: %s", qPrintable(messageText), qPrintable(informativeText));
        return;
    }
    // On the heap and opened, so that the caller's frame ends now; the box frees itself when it
    // is closed, or with the application.
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), messageText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(informativeText);
    box->addButton(buttonTitle, QMessageBox::AcceptRole);
    ++openAlerts();
    QObject::connect(box, &QObject::destroyed, [] { alertClosed(); });
    // A quit with the alert still up takes it along: nothing else would free it.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, [box] { delete box; });
    box->open();
}
