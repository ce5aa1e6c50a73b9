#include "dashboard/AftNotice.h"

#include <QMessageBox>
#include <QPushButton>

#include "connectivity/TorvaneUSBDriverManager.h"
#include "dashboard/DashboardText.h"
#include "foundation/Localized.h"
#include "foundation/Settings.h"

namespace AftNotice {

QMessageBox* showIfDue(Settings& settings, QWidget* parent) {
    for (const char* key : {"SHOW_FILE_SHARING_FIELD", kKey}) {
        if (!settings.value(QLatin1String(key)).isValid()) {
            settings.setValue(QLatin1String(key), true);
        }
    }
    if (!settings.boolForKey(QLatin1String(kKey))) {
        return nullptr;
    }
    // Only the drivers' host, started for the phone by its udev rule, holds the phone's storage;
    // a program run from its build tree, or installed without them, keeps nothing from anyone.
    // The notice stays due for a start where they are installed.
    if (!TorvaneUSBDriverManager::driversHostHoldsPhoneStorage()) {
        return nullptr;
    }
    const QString name = QStringLiteral("Torvane Vyn");
    const QString text = DashboardText::format(
        localized(
            QStringLiteral(
                "PC_VYN_BODY_ANDROID_FILE_TRANSFER_CAN'T_BE_USED_WHILE_PS_IS_INSTALLED_ON_YOUR_MAC_TO_"
                "USE_ANDROID_FILE_TRANSFER_UNINSTALL_PS"),
            QStringLiteral("While %1$s is installed, other programs on this computer cannot open the phone's "
                           "storage over USB. To use them for the phone's files, uninstall %2$s."),
            QStringLiteral("Localizable")),
        {name, name});
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shown at the first start, before any window it could belong to: the phone-screen window
    // that opens moments later must not cover it while it waits for its answer.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setObjectName(QStringLiteral("aftNotice"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(name);
    box->setText(QString());
    box->setInformativeText(text);
    box->setTextFormat(Qt::PlainText);
    box->addButton(
        localized(QStringLiteral("WINTRA_OOBE_OK"), QStringLiteral("OK"), QStringLiteral("Localizable")),
        QMessageBox::AcceptRole);
    // Shown once: cleared when the box closes, however it closes.
    QObject::connect(box, &QMessageBox::finished, box,
                     [&settings] { settings.setValue(QLatin1String(kKey), false); });
    box->open();
    return box;
}

}  // namespace AftNotice
