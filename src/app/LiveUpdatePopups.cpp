#include "app/LiveUpdatePopups.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/LiveUpdateController.h"
#include "widgets/MLPopupManager.h"

namespace LiveUpdatePopups {

void postDockerIconActionStatus() {
    NotificationCenter::defaultCenter().post(QStringLiteral("dockerIconActionStatus"), {},
                                             {{"usbStatus", true}, {"actionStatus", false}});
}

void registerClasses() {
    MLPopupManager::registerPopupClass(QStringLiteral("MTCheckingLiveUpdatePopup"),
                                       [] { return new MTCheckingLiveUpdatePopup(); });
    MLPopupManager::registerPopupClass(QStringLiteral("MTLiveUpdateLatestVersionPopup"), [] {
        return new MTLiveUpdateLatestVersionPopup(LiveUpdateController::sharedInstance().runningVersion());
    });
}

}  // namespace LiveUpdatePopups

namespace {

QString product(QString text) {
    return text.replace(QStringLiteral("%s"), QStringLiteral("Torvane Vyn"));
}

QPushButton* button(QWidget* parent, const QString& key, const QString& fallback, const char* name) {
    auto* b = new QPushButton(MLPopupWindowController::localized(key, fallback), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Title, text, an optional extra widget, then the buttons in a row.
QLabel* standardLayout(MLPopupWindowController* popup, const QString& text, QWidget* extra,
                       const QList<QPushButton*>& buttons) {
    popup->setWindowTitle(LiveUpdateController::title());
    auto* layout = new QVBoxLayout(popup);
    auto* heading = new QLabel(LiveUpdateController::title(), popup);
    heading->setObjectName(QStringLiteral("titleLabel"));
    layout->addWidget(heading);
    auto* label = new QLabel(text, popup);
    label->setObjectName(QStringLiteral("textLabel"));
    label->setWordWrap(true);
    layout->addWidget(label);
    if (extra) {
        layout->addWidget(extra);
    }
    auto* row = new QHBoxLayout();
    row->addStretch();
    for (QPushButton* b : buttons) {
        row->addWidget(b);
    }
    layout->addLayout(row);
    return label;
}

}  // namespace

// ---- checking ----

MTCheckingLiveUpdatePopup::MTCheckingLiveUpdatePopup() {
    close_ = button(this, QStringLiteral("TLK_BUTTON_CLOSE"), QStringLiteral("Close"), "closeButton");
    text_ = standardLayout(this,
                           localized(QStringLiteral("PC_VYN_BODY_CHECKING_FOR_UPDATES"),
                                     QStringLiteral("Checking for updates...")),
                           nullptr, {close_});
    connect(close_, &QPushButton::clicked, this, [this] { closePopup(); });
    observers_.add(QStringLiteral("CloseCheckingPopup"), [self = QPointer(this)](const Notification&) {
        QMetaObject::invokeMethod(self, [self] {
            if (self) {
                self->closePopup();
            }
        });
    });
}

// ---- latest version ----

MTLiveUpdateLatestVersionPopup::MTLiveUpdateLatestVersionPopup(const QString& runningVersion) {
    ok_ = button(this, QStringLiteral("WINTRA_OOBE_OK"), QStringLiteral("OK"), "okButton");
    text_ = standardLayout(
        this,
        formatWithObjects(localized(QStringLiteral("PC_VYN_BODY_PS_LATEST_VERSION_ALREADY_INSTALLED_PS"),
                                    QStringLiteral("Latest version already installed (%@).")),
                          {runningVersion}),
        nullptr, {ok_});
    connect(ok_, &QPushButton::clicked, this, [this] { closePopup(); });
}

void MTLiveUpdateLatestVersionPopup::closePopup() {
    if (!isClosed()) {
        LiveUpdatePopups::postDockerIconActionStatus();
    }
    MLPopupWindowController::closePopup();
}

// ---- offer ----

MTLiveUpdatePopUpController::MTLiveUpdatePopUpController(LiveUpdateController& controller)
    : controller_(controller) {
    update_ = button(this, QStringLiteral("WINTRA_OOBE_OK"), QStringLiteral("OK"), "updateButton");
    cancel_ = button(this, QStringLiteral("W10_NESTGRID_CANCEL"), QStringLiteral("CANCEL"), "cancelButton");
    close_ = button(this, QStringLiteral("TLK_BUTTON_CLOSE"), QStringLiteral("Close"), "closeButton");
    text_ = standardLayout(
        this,
        product(localized(
            QStringLiteral(
                "PC_VYN_BODY_A_NEW_VERSION_OF_PS_IS_AVAILABLE_DO_YOU_WANT_TO_UPDATE_THE_NEW_VERSION"),
            QStringLiteral("A new version of %s is available. Do you want to update the new version?"))),
        nullptr, {cancel_, update_, close_});
    connect(update_, &QPushButton::clicked, this, [this] { didClickUpdateButton(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { didClickCancelButton(); });
    connect(close_, &QPushButton::clicked, this, [this] { didClickCloseButton(); });
}

void MTLiveUpdatePopUpController::didClickUpdateButton() {
    if (controller_.isVersionUpdating()) {
        NotificationCenter::defaultCenter().post(QStringLiteral("CLOSE_MTABOUTPOPUP"));
    } else {
        controller_.liveUpdatePopUpControllerDidSelectConfirm();
    }
    closePopup();
}

void MTLiveUpdatePopUpController::didClickCancelButton() {
    closePopup();
    LiveUpdatePopups::postDockerIconActionStatus();
    controller_.declineUpdate();
}

void MTLiveUpdatePopUpController::didClickCloseButton() {
    didClickCancelButton();
}

// ---- progress ----

MTLiveUpdateProgressPopupController::MTLiveUpdateProgressPopupController(LiveUpdateController& controller,
                                                                         const QString& version,
                                                                         qint64 totalBytes)
    : controller_(controller) {
    Q_UNUSED(version);
    Q_UNUSED(totalBytes);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progressBar"));
    percent_ = new QLabel(this);
    percent_->setObjectName(QStringLiteral("percentLabel"));
    cancel_ = button(this, QStringLiteral("WINTRA_OOBE_CANCEL"), QStringLiteral("Cancel"), "cancelButton");
    close_ = button(this, QStringLiteral("TLK_BUTTON_CLOSE"), QStringLiteral("Close"), "closeButton");
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->addWidget(bar_);
    row->addWidget(percent_);
    text_ = standardLayout(this,
                           localized(QStringLiteral("PC_VYN_Downloading"), QStringLiteral("Downloading...")),
                           box, {cancel_, close_});
    connect(cancel_, &QPushButton::clicked, this, [this] { didClickCancelButton(); });
    connect(close_, &QPushButton::clicked, this, [this] { didClickCloseButton(); });
}

void MTLiveUpdateProgressPopupController::windowDidLoad() {
    controller_.setIsVersionUpdating(true);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    MLPopupWindowController::windowDidLoad();
}

void MTLiveUpdateProgressPopupController::didProgressDownloadingFileWithBytes(float percent) {
    bar_->setValue(int(percent));
    percent_->setText(QString::asprintf("%.0f%%", double(percent)));
}

void MTLiveUpdateProgressPopupController::setEstimatedRemainingTime(double seconds) {
    if (seconds >= 0) {
        estimatedRemaining_ = seconds;
    }
}

void MTLiveUpdateProgressPopupController::didClickCloseButton() {
    controller_.cancelFileDownload();
    controller_.declineUpdate();
}

void MTLiveUpdateProgressPopupController::didClickCancelButton() {
    if (cancelQuestion_) {
        cancelQuestion_->raise();
        return;
    }
    // A child on the heap, opened without a loop of its own: when the download ends (the
    // popup closes) or the application quits while it is up, it goes with the popup.
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(LiveUpdateController::title());
    box->setText(QString());
    box->setInformativeText(
        localized(QStringLiteral("PC_VYN_BODY_CANCEL_UPDATE"), QStringLiteral("Cancel update?")));
    QPushButton* ok = box->addButton(localized(QStringLiteral("WINTRA_OOBE_OK"), QStringLiteral("OK")),
                                     QMessageBox::AcceptRole);
    box->addButton(localized(QStringLiteral("WINTRA_OOBE_CANCEL"), QStringLiteral("Cancel")),
                   QMessageBox::RejectRole);
    connect(box, &QMessageBox::finished, this, [this, box, ok] {
        if (box->clickedButton() == ok && !isClosed()) {
            confirmCancel();
        }
    });
    cancelQuestion_ = box;
    box->open();
}

void MTLiveUpdateProgressPopupController::confirmCancel() {
    controller_.cancelFileDownload();
    controller_.declineUpdate();
    LiveUpdatePopups::postDockerIconActionStatus();
}

void MTLiveUpdateProgressPopupController::closePopup() {
    if (cancelQuestion_) {
        cancelQuestion_->reject();  // the download it asked about is over
    }
    if (!isClosed()) {
        controller_.setIsVersionUpdating(false);
    }
    MLPopupWindowController::closePopup();
}
