#include "widgets/MLPopupManager.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <map>

#include "foundation/Bundle.h"
#include "foundation/VynDeskLogger.h"
#include "widgets/ConfirmationPopups.h"

namespace {

std::map<QString, MLPopupManager::Maker>& makers() {
    static std::map<QString, MLPopupManager::Maker> table;
    return table;
}

const QString kStopPopup = QStringLiteral("MTFileTransferStopPopupController");
const QString kAboutPopup = QStringLiteral("MTAboutLoomWireWindowController");
const QString kCheckingPopup = QStringLiteral("MTCheckingLiveUpdatePopup");
const QString kPreferencesPopup = QStringLiteral("PreferencesWindowController");

bool onMainThread(QObject* object) {
    return QThread::currentThread() == object->thread();
}

}  // namespace

MLPopupManager& MLPopupManager::sharedInstance() {
    // Function-local static: a first use from two threads still makes one manager.
    static MLPopupManager* manager = new MLPopupManager();
    return *manager;
}

MLPopupManager::MLPopupManager() {
    static const bool registered = (registerStandardPopupClasses(), true);
    (void)registered;
    observers_.clear();
    auto onMain = [this](void (MLPopupManager::*handler)(const Notification&)) {
        return [this, handler](const Notification& n) {
            if (onMainThread(this)) {
                (this->*handler)(n);
            } else {
                QMetaObject::invokeMethod(
                    this, [this, handler, n] { (this->*handler)(n); }, Qt::QueuedConnection);
            }
        };
    };
    observers_.add(PopupNotification::Show_Error_MSG, onMain(&MLPopupManager::showErrorPopup));
    observers_.add(PopupNotification::ShowFileTransferStopPopup,
                   onMain(&MLPopupManager::showFileTransferStopPopup));
}

MLPopupManager::~MLPopupManager() {
    observers_.clear();
    // The open popups outlive the manager; they must not call back into it.
    for (const auto& popup : std::as_const(shownPopupDic_)) {
        if (popup && popup->popupDelegate() == this) {
            popup->setPopupDelegate(nullptr);
        }
    }
    shownPopupDic_.clear();
    if (kAlert_) {
        delete kAlert_;
    }
}

void MLPopupManager::registerPopupClass(const QString& className, Maker maker) {
    makers()[className] = std::move(maker);
}

bool MLPopupManager::isPopupClassRegistered(const QString& className) {
    return makers().count(className) != 0;
}

// ---- the registry ----

MLPopupWindowController* MLPopupManager::getPopupObject(const QString& className) const {
    return shownPopupDic_.value(className);
}

void MLPopupManager::setPopupObject(MLPopupWindowController* popup) {
    if (popup) {
        shownPopupDic_.insert(popup->popupClassName(), popup);
    }
}

void MLPopupManager::releasePopupObject(const QString& name) {
    const QString className = name;  // `name` may live in the registry itself
    shownPopupDic_.remove(className);
    shownPopupArray_.removeAll(className);
}

void MLPopupManager::addPopup(const QString& className) {
    if (!shownPopupArray_.contains(className)) {
        shownPopupArray_.append(className);
    }
}

MLPopupWindowController* MLPopupManager::raiseExisting(const QString& className, bool more) {
    MLPopupWindowController* popup = getPopupObject(className);
    const bool listed = shownPopupArray_.contains(className);
    if (popup && listed) {
        if (more) {
            popup->orderFrontAsKey();
        } else {
            popup->showWindow();
        }
        VYN_LOG("%s already exist return", qPrintable(className));
        return popup;
    }
    if (listed) {
        shownPopupArray_.removeAll(className);
    } else if (shownPopupDic_.contains(className)) {
        shownPopupDic_.remove(className);
    }
    return nullptr;
}

MLPopupWindowController* MLPopupManager::makeAndRegister(const QString& className) {
    auto it = makers().find(className);
    MLPopupWindowController* popup = it == makers().end() ? nullptr : it->second();
    if (!popup) {
        VYN_LOG("%s cannot be made", qPrintable(className));
        return nullptr;
    }
    // Registered under the name it was asked for, whatever class the maker made.
    shownPopupDic_.insert(className, popup);
    popup->setPopupDelegate(this);
    return popup;
}

void MLPopupManager::showModally(MLPopupWindowController* popup) {
    // Application modal, without a loop of its own: the popup ends through its own close (the
    // user, the transfer's end, or the application quitting), whoever is on the stack then.
    popup->setWindowModality(Qt::ApplicationModal);
    popup->showWindow();
}

MLPopupWindowController* MLPopupManager::show(const QString& className, bool inFront, const Prepare& prepare,
                                              const Present& present) {
    if (MLPopupWindowController* open = raiseExisting(className, inFront)) {
        return open;
    }
    QPointer<MLPopupWindowController> popup = makeAndRegister(className);
    if (!popup) {
        return nullptr;
    }
    if (prepare && !prepare(popup)) {
        releasePopupObject(className);
        delete popup;
        return nullptr;
    }
    addPopup(className);
    if (present) {
        present(popup);
    } else if (inFront) {
        presentInFront(className, popup);
    } else if (className == kStopPopup) {
        showModally(popup);
    } else {
        popup->showWindow();
    }
    return popup;
}

void MLPopupManager::presentInFront(const QString& className, MLPopupWindowController* popup) {
    QPointer<MLPopupWindowController> shown(popup);
    if (className == kStopPopup) {
        showModally(popup);
    } else if (className == kAboutPopup) {
        popup->loadWindowIfNeeded();
    } else {
        popup->loadWindowIfNeeded();
        popup->setLevel(PopupWindowLevel::ScreenSaver);
    }
    if (shown) {
        popup->orderFrontAsKey();
    }
}

MLPopupWindowController* MLPopupManager::showPopup(const QString& className) {
    return show(className, false);
}

MLPopupWindowController* MLPopupManager::showPopupMore(const QString& className) {
    return show(className, true);
}

void MLPopupManager::popupWillClose(MLPopupWindowController* popup) {
    if (ignoreRearrange_ || !popup) {
        return;
    }
    // Only the registered popup leaves the registry (an older one of the same class that was
    // released while open must not take the new one with it).
    for (auto it = shownPopupDic_.cbegin(); it != shownPopupDic_.cend(); ++it) {
        if (it.value() == popup) {
            const QString className = it.key();  // a copy: the release removes the entry
            releasePopupObject(className);
            return;
        }
    }
}

void MLPopupManager::closePopup(const QString& className) {
    if (MLPopupWindowController* popup = getPopupObject(className)) {
        popup->closePopup();
    }
}

void MLPopupManager::closeAllPopups() {
    ignoreRearrange_ = true;
    const auto popups = shownPopupDic_.values();
    for (const auto& popup : popups) {
        if (popup) {
            popup->setIgnoreNotify(true);
            popup->closePopup();
        }
    }
    shownPopupDic_.clear();
    shownPopupArray_.clear();
    ignoreRearrange_ = false;
}

void MLPopupManager::rearrangePopups() {
    // X11 has no "order directly above window N" for a client; raising each popup in the order
    // they were shown leaves them above the main and phone windows, the last shown on top.
    for (const QString& className : std::as_const(shownPopupArray_)) {
        if (MLPopupWindowController* popup = getPopupObject(className)) {
            popup->raise();
        }
    }
}

// ---- the shared alert ----

void MLPopupManager::showErrorPopup(const Notification& notification) {
    showAlertMessage(notification.userInfo.value("alertTitle").toString(),
                     notification.userInfo.value("MESSAGE").toString());
}

void MLPopupManager::showFileTransferStopPopup(const Notification& notification) {
    VYN_LOG("[DockerWindowStatus] dockerIconActionStatus Changed");
    NotificationCenter::defaultCenter().post(PopupNotification::dockerIconActionStatus, {},
                                             {{"usbStatus", true}, {"actionStatus", true}});
    const QString title = Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable(
        QStringLiteral("PC_VYN_BODY_COULDN\u2019T_TRANSFER_SOME_ITEMS"),
        QStringLiteral("Couldn't transfer some items"), QStringLiteral("Localizable"));
    showAlertMessage(title, notification.userInfo.value("MESSAGE").toString());
}

void MLPopupManager::showAlertMessage(const QString& title, const QString& text) {
    waitingAlerts_.push_back({title, text});
    if (!kAlert_) {
        showNextAlert();
    }
}

void MLPopupManager::showNextAlert() {
    if (kAlert_ || waitingAlerts_.empty()) {
        return;
    }
    const WaitingAlert next = waitingAlerts_.front();
    waitingAlerts_.pop_front();

    auto* alert = new QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    alert->setObjectName(QStringLiteral("MLSharedAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose, false);
    alert->setWindowTitle(next.title);
    auto* layout = new QVBoxLayout(alert);
    // The title heads the alert inside it too: a window manager may cut or hide a window's title
    // (a small dialog's title bar shows only its first words), and it says what went wrong.
    auto* heading = new QLabel(next.title, alert);
    heading->setObjectName(QStringLiteral("messageText"));
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    // Error texts can carry what the phone sent (names, messages): never markup.
    auto* label = new QLabel(next.text, alert);
    label->setObjectName(QStringLiteral("informativeText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* ok = new QPushButton(
        Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable(
            QStringLiteral("WINTRA_OOBE_OK"), QStringLiteral("OK"), QStringLiteral("Localizable")),
        alert);
    ok->setDefault(true);
    row->addWidget(ok);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &MLPopupManager::clickOkButton);
    // Escape or the window's close button end the alert as its one button does.
    connect(alert, &QDialog::rejected, this, [this, alert] {
        if (kAlert_ == alert) {
            clickOkButton();
        }
    });
    kAlert_ = alert;
    alert->setWindowModality(Qt::ApplicationModal);
    alert->show();
    alert->raise();
    alert->activateWindow();
}

void MLPopupManager::clickOkButton() {
    VYN_LOG("[DockerWindowStatus] button clicked");
    if (QDialog* alert = kAlert_) {
        kAlert_ = nullptr;
        alert->hide();
        alert->deleteLater();
    }
    VYN_LOG("[DockerWindowStatus] dockerIconActionStatus Changed");
    NotificationCenter::defaultCenter().post(PopupNotification::dockerIconActionStatus, {},
                                             {{"usbStatus", true}, {"actionStatus", false}});
    showNextAlert();
}

// ---- file-transfer progress popups ----

const QString MLPopupManager::kDownloadPopup = QStringLiteral("MTFileTransferDownloadPopupController");
const QString MLPopupManager::kUploadPopup = QStringLiteral("MTFileTransferUploadPopupController");

namespace {

MLFileTransferPopup* transferOf(MLPopupWindowController* popup) {
    return dynamic_cast<MLFileTransferPopup*>(popup);
}

// A new transfer popup's set-up: the transfer's delegate, the transfer style, then `start`. A popup
// that is not a transfer popup is refused.
MLPopupManager::Prepare transferSetUp(QObject* delegate, std::function<void(MLFileTransferPopup*)> start) {
    return [delegate, start = std::move(start)](MLPopupWindowController* popup) {
        MLFileTransferPopup* transfer = transferOf(popup);
        if (!transfer) {
            return false;
        }
        transfer->setTransferDelegate(delegate);
        popup->setShowedWindowStyle(18);
        start(transfer);
        return true;
    };
}

}  // namespace

MLPopupWindowController* MLPopupManager::showFileDownloadPopup() {
    return showPopup(kDownloadPopup);
}

MLPopupWindowController* MLPopupManager::showFileDownloadConnectingPopupDelegate(QObject* delegate) {
    // An open popup keeps its previous transfer delegate.
    return show(kDownloadPopup, false,
                transferSetUp(delegate, [](MLFileTransferPopup* t) { t->startConnectingPopup(); }),
                [this](MLPopupWindowController* popup) {
                    popup->showWindow();
                    isShowDownloadConnecting_ = true;
                });
}

MLPopupWindowController* MLPopupManager::showFileDownloadPopupWithFilesTargetFolderDelegate(
    const QStringList& files, const QString& folder, QObject* delegate) {
    MLPopupWindowController* open = getPopupObject(kDownloadPopup);
    if (open && shownPopupArray_.contains(kDownloadPopup)) {
        if (!isShowDownloadConnecting_) {
            open->showWindow();
            VYN_LOG("%s already exist return", qPrintable(kDownloadPopup));
            return open;
        }
        if (MLFileTransferPopup* transfer = transferOf(open)) {
            transfer->startWithFiles(files, folder);
            transfer->setTransferDelegate(delegate);
        }
        open->setPopupDelegate(this);
        isShowDownloadConnecting_ = false;
        return open;
    }
    return show(kDownloadPopup, false,
                transferSetUp(delegate, [&](MLFileTransferPopup* t) { t->startWithFiles(files, folder); }),
                [](MLPopupWindowController* popup) {
                    popup->orderFrontAsKey();
                    popup->showWindow();
                });
}

MLPopupWindowController* MLPopupManager::showFileUploadConnectingPopupDelegate(QObject* delegate) {
    return show(kUploadPopup, false,
                transferSetUp(delegate, [](MLFileTransferPopup* t) { t->setIsConnecting(true); }),
                [this](MLPopupWindowController* popup) {
                    popup->loadWindowIfNeeded();
                    popup->orderFrontAsKey();
                    isShowDownloadConnecting_ = true;
                });
}

MLPopupWindowController* MLPopupManager::showFileUploadPopupWithFilesSenderFolderDelegate(
    const QStringList& files, const QString& folder, QObject* delegate) {
    MLPopupWindowController* open = getPopupObject(kUploadPopup);
    if (open && shownPopupArray_.contains(kUploadPopup)) {
        MLFileTransferPopup* transfer = transferOf(open);
        if (transfer && transfer->isConnecting()) {
            transfer->setTransferDelegate(delegate);
            open->setPopupDelegate(this);
            transfer->startWithFiles(files, folder);
            VYN_LOG("%s already exist return", qPrintable(kUploadPopup));
            return open;
        }
        // A finished upload popup stays open on its own; the new transfer gets a new one.
        releasePopupObject(kUploadPopup);
    }
    return show(kUploadPopup, false,
                transferSetUp(delegate, [&](MLFileTransferPopup* t) { t->startWithFiles(files, folder); }),
                [](MLPopupWindowController* popup) { popup->showWindow(); });
}

// ---- named show operations ----

void MLPopupManager::showTerminatePopup() {
    showPopup(QStringLiteral("MTPopUpWindowController"));
}

void MLPopupManager::showHelpPopup() {
    showPopupMore(QStringLiteral("HelpPopupWindowController"));
}

void MLPopupManager::showAboutPopup() {
    showPopupMore(kAboutPopup);
    PopupServices::instance().activateIgnoringOtherApps();
}

void MLPopupManager::showClosePTLPopUp() {
    showPopupMore(QStringLiteral("MTClosePTLWindowController"));
}

void MLPopupManager::showCheckingUpdatePopup() {
    VYN_LOG("Start checking Live Update PopUp");
    showPopupMore(kCheckingPopup);
}

void MLPopupManager::closePopup() {
    closePopup(kCheckingPopup);
}

void MLPopupManager::showLatestUpdatePopup() {
    VYN_LOG("Start Latest Update PopUp");
    showPopupMore(QStringLiteral("MTLiveUpdateLatestVersionPopup"));
}

void MLPopupManager::showNoticeFeature() {
    showPopupMore(QStringLiteral("LiveUpdateFeature"));
}

void MLPopupManager::showSidebysideTransferFilePopup() {
    showPopup(QStringLiteral("MTSideBySideTransferFilePopup"));
}

void MLPopupManager::showCloseWhenChangeResolutionPopUp() {
    showPopup(QStringLiteral("MTStopWhenChangeResolutionWindowController"));
}

void MLPopupManager::showPreferencePopup() {
    PopupServices::instance().showSettingWC();
}

void MLPopupManager::showLicenseInfoPopup() {
    if (!softwareLicenseInfoWindowController_ || !softwareLicenseInfoWindowController_->window()) {
        softwareLicenseInfoWindowController_ = PopupServices::instance().makeLicenseInfoWindow();
    }
    if (softwareLicenseInfoWindowController_) {
        softwareLicenseInfoWindowController_->displayLicenseInfo();
    }
}

void MLPopupManager::showOpenSourcePopup() {
    if (!openSourcelicenseInfoWindowController_ || !openSourcelicenseInfoWindowController_->window()) {
        openSourcelicenseInfoWindowController_ = PopupServices::instance().makeLicenseInfoWindow();
    }
    if (openSourcelicenseInfoWindowController_) {
        openSourcelicenseInfoWindowController_->displayOpenSOurce();
    }
}

void MLPopupManager::showAutoConnectionPopup() {
    show(QStringLiteral("MTAutoConnectDevicePopUpController"), false, [this](MLPopupWindowController* made) {
        auto* popup = qobject_cast<MTAutoConnectDevicePopUpController*>(made);
        if (!popup) {
            return false;
        }
        PopupServices& services = PopupServices::instance();
        if (services.hasConnectionRecord()) {
            if (MLPopupWindowController* preferences = getPopupObject(kPreferencesPopup)) {
                popup->setAddressWithStatusTarget(services.peerMacAddress(), preferences,
                                                  "updateAutoConnectionStatus");
            }
        }
        return true;
    });
}

void MLPopupManager::showChangeModePopUp() {
    showPopupMore(QStringLiteral("MTChangeModePopupControllerWindowController"));
}

void MLPopupManager::showHotspotPopup() {
    showPopup(QStringLiteral("MTHotspotPopUpWindowController"));
}

void MLPopupManager::showSidebysideOutGoingCallPopup() {
    showPopup(QStringLiteral("MTSideBySideOutGoingCallPopup"));
}

void MLPopupManager::showDisconnectPopup() {
    showPopup(QStringLiteral("MTDisconnectionPopupWindowController"));
}
