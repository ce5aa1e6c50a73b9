#include "app/AppAlert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "foundation/VynDeskLogger.h"

bool AppAlert::logsInsteadOfShowing() {
    return qgetenv("TV_ALERT_LOG") == "1" || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr;
}

void AppAlert::show(const QString& messageText, const QString& informativeText, const QString& buttonTitle) {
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
