#include "app/AppAlert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "foundation/VynDeskLogger.h"

namespace {
AppAlert::Presenter& presenter() {
    static AppAlert::Presenter p;
    return p;
}
}  // namespace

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
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(messageText);
    box.setInformativeText(informativeText);
    box.addButton(buttonTitle, QMessageBox::AcceptRole);
    box.exec();
}
