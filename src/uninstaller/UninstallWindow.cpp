#include "uninstaller/UninstallWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "foundation/Localized.h"

namespace uninstall {

namespace {

const QString kProduct = QStringLiteral("Torvane Vyn");

}  // namespace

QString uninstallText(const char* key, const char* fallback) {
    QString text = localized(QString::fromUtf8(key), QString::fromUtf8(fallback));
    return text.contains(QLatin1String("%s")) ? text.replace(QLatin1String("%s"), kProduct) : text;
}

UninstallWindow::UninstallWindow(UninstallEnvironment env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
    setWindowTitle(uninstallText("PC_VYN_BODY_UNINSTALL_PS", "Uninstall %s"));
    text_ = new QLabel(uninstallText("PC_VYN_BODY_CLICK_THE_BUTTON_BELOW_TO_UNINSTALL_PS",
                                     "Click the button below to uninstall %s."));
    text_->setWordWrap(true);
    userFolders_ = new QCheckBox(QStringLiteral("Also remove my settings, logs and favourites"));
    statusText_ = new QLabel;
    okButton_ = new QPushButton(uninstallText("KVT_PRLD_OPT_UNINSTALL_ABB", "Uninstall"));
    cancelButton_ = new QPushButton(uninstallText("WINTRA_OOBE_CANCEL", "Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(okButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(userFolders_);
    layout->addWidget(statusText_);
    layout->addLayout(buttons);
    okButton_->setDefault(true);

    connect(okButton_, &QPushButton::clicked, this, &UninstallWindow::clickConfirmButton);
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        if (!uninstallState_) {
            close();
        }
    });
    connect(&watcher_, &QFutureWatcher<UninstallReport>::finished, this, &UninstallWindow::handleResult);
}

void UninstallWindow::clickConfirmButton() {
    if (uninstallState_) {
        return;
    }
    uninstallState_ = true;
    okButton_->setEnabled(false);
    cancelButton_->setEnabled(false);
    userFolders_->setEnabled(false);
    statusText_->setText(uninstallText("MSG_UninstallingLoomWireApp", "Uninstalling…"));
    const bool folders = userFolders_->isChecked();
    UninstallEnvironment env = env_;
    watcher_.setFuture(QtConcurrent::run([env, folders] { return LoomWireUninstall(env).run(folders); }));
}

void UninstallWindow::handleResult() {
    const UninstallReport report = watcher_.result();
    uninstallState_ = false;
    okButton_->setEnabled(true);
    cancelButton_->setEnabled(true);
    userFolders_->setEnabled(true);
    switch (report.result) {
        case UninstallResult::Done:
            statusText_->setText(
                uninstallText("PC_VYN_BODY_PS_UNINSTALL_COMPLETED", "%s uninstall completed"));
            okButton_->setEnabled(false);
            break;
        case UninstallResult::PhoneAttached:
            statusText_->setText(uninstallText("PC_VYN_BODY_DISCONNECT_YOUR_PHONE_TO_UNINSTALL",
                                               "Disconnect your phone to uninstall."));
            okButton_->setText(uninstallText("PC_VYN_BODY_TRY_AGAIN", "Try again."));
            break;
        case UninstallResult::AppStillRunning:
            statusText_->setText(QStringLiteral("Torvane Vyn is still running: quit it and try again."));
            break;
        case UninstallResult::Refused:
            statusText_->setText(QStringLiteral("Authorisation was refused: nothing was removed."));
            break;
        case UninstallResult::CouldNotRun:
            statusText_->setText(QStringLiteral(
                "The administrator's password could not be asked for (pkexec could not be run; is it "
                "installed?): nothing was removed."));
            break;
        case UninstallResult::Failed:
            statusText_->setText(
                QStringLiteral("The removal failed: %1").arg(report.lines.join(QLatin1Char('\n'))));
            break;
    }
    emit finished(report);
}

}  // namespace uninstall
