#include "app/KMSComposition.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>

#include "app/AppAlert.h"
#include "app/LoomWireCapsLock.h"
#include "app/LoomWireMainController.h"
#include "foundation/Settings.h"
#include "foundation/ShortCutRecorderStore.h"
#include "kms/KMSController.h"
#include "kms/KMSIndicatorWindowController.h"
#include "widgets/MLPopupManager.h"

namespace {

// The folder choice of a transfer from the phone: the desktop's folder chooser, opened without a
// nested event loop (the file connection keeps delivering while it shows).
class KMSTransferDialogs : public TLTransferServices {
public:
    void chooseDestinationDirectory(std::function<void(const QString&)> chosen) override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QTimer::singleShot(0, [chosen = std::move(chosen)] { chosen({}); });
            return;
        }
        auto* dialog = new QFileDialog(nullptr, QStringLiteral("Choose a folder for the phone's files"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
        QObject::connect(
            dialog, &QFileDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
                const QStringList folders = dialog->selectedFiles();
                chosen(result == QDialog::Accepted && !folders.isEmpty() ? folders.first() : QString());
            });
        dialog->open();
    }
};

// What the sharing indicator asks of the windows around it: its exit button opens the
// disconnection popup unless that popup or the change-mode popup already shows.
class KMSIndicatorOfApplication : public KMSIndicatorServices {
public:
    explicit KMSIndicatorOfApplication(LoomWireMainController& main) : main_(main) {}
    void showDisconnectionPopup() override {
        if (main_.isDisconnectPopup() || main_.isChangeModePopUp()) {
            return;
        }
        main_.setIsDisconnectPopup(true);
        MLPopupManager::sharedInstance().showDisconnectPopup();
    }

private:
    LoomWireMainController& main_;
};

class KMSChild : public LoomWireKMSController, public KMSControllerServices {
public:
    KMSChild(const std::shared_ptr<MCConnectionRecord>& record, LoomWireMainController& main)
        : main_(main), indicatorServices_(main) {
        controller_ = MTOperator::create<KMSController>(record, this);
    }
    ~KMSChild() override {
        controller_->stop();
        unwatchClipboard();
        if (hasIndicator()) {
            indicator().setServices(nullptr);
        }
    }

    std::shared_ptr<MTOperator> controllerOperator() const override { return controller_; }
    void setKmsSupportSelectionPopup(bool on) override { controller_->setKmsSupportSelectionPopup(on); }
    void enableScreenManager(bool on) override { controller_->enableScreenManager(on); }
    bool fileTransferStop() override { return controller_->fileTransferStop(); }
    bool isDownLoading() const override { return controller_->isDownLoading(); }

    QString clipboardText() const override {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        return app ? QGuiApplication::clipboard()->text() : QString();
    }
    void writeClipboardText(const QString& text) override {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::clipboard()->setText(text);
        }
    }
    void watchClipboard(std::function<void()> onChange) override {
        unwatchClipboard();
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            watch_ =
                QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, std::move(onChange));
        }
    }
    void unwatchClipboard() override { QObject::disconnect(watch_); }
    bool isAnyLockKeyOn() const override { return LoomWireCapsLock::isCapsLockOn(); }
    void changeCapsLockStateToOff() override { LoomWireCapsLock::changeCapsLockStateToOff(); }
    void showModeNotice(const QString& text) override {
        AppAlert::show(QStringLiteral("Keyboard and mouse sharing"), text);
    }
    void controllerSafeTerminate() override { main_.controllerSafeTerminate(); }
    // The mode-change hot key switches the mode as it does on the desktop. The reserved
    // application keys are kept from the phone and do nothing here.
    void performDesktopShortCut(int keyCode, quint32 modifier) override {
        if (!ShortCutRecorderStore::isRegisteredShortCutAtMain(keyCode, modifier)) {
            main_.switchMode();
        }
    }

    // The sharing indicator: a window, so only in a windowed application.
    void showIndicatorWindow() override {
        if (hasIndicator()) {
            indicator().showWindow();
        }
    }
    void closeIndicatorWindow() override {
        if (hasIndicator()) {
            indicator().closeIndicatorWindow();
        }
    }
    void indicatorDidChangePhoneDirection(const QString& direction) override {
        if (hasIndicator()) {
            indicator().didChangePhoneDirection(direction);
        }
    }
    void showIndicatorWindowAfterEnteringPhone() override {
        if (hasIndicator()) {
            indicator().showIndicatorWindowAfterEnteringPhone();
        }
    }
    void showIndicatorWindowAfterLeavingPhone() override {
        if (hasIndicator()) {
            indicator().showIndicatorWindowAfterLeavingPhone();
        }
    }
    void showTransferAlert(const QString& title, const QString& text) override {
        AppAlert::show(title, text);
    }
    void showFileTransferStopPopup(const QString& text) override {
        AppAlert::show(QStringLiteral("Torvane Vyn"), text);
    }
    QString captureFolder() const override {
        return Settings::standardUserDefaults()
            .value(QStringLiteral("PreferenceSettingsCapturedImagePath"))
            .toString();
    }
    TLTransferServices* transferServices() override { return &dialogs_; }

private:
    static bool hasIndicator() {
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    }
    KMSIndicatorWindowController& indicator() {
        KMSIndicatorWindowController& shared = KMSIndicatorWindowController::sharedInstance();
        shared.setServices(&indicatorServices_);
        return shared;
    }

    LoomWireMainController& main_;
    KMSIndicatorOfApplication indicatorServices_;
    std::shared_ptr<KMSController> controller_;
    QMetaObject::Connection watch_;
    KMSTransferDialogs dialogs_;
};

}  // namespace

std::unique_ptr<LoomWireKMSController> makeKMSChild(const std::shared_ptr<MCConnectionRecord>& record,
                                                    LoomWireMainController& main) {
    return std::make_unique<KMSChild>(record, main);
}
