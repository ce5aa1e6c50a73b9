#include "app/KMSComposition.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include "app/AppAlert.h"
#include "app/LoomWireCapsLock.h"
#include "app/LoomWireMainController.h"
#include "app/TransferComposition.h"
#include "foundation/Settings.h"
#include "kms/KMSController.h"

namespace {

class KMSChild : public LoomWireKMSController, public KMSControllerServices {
public:
    KMSChild(const std::shared_ptr<MCConnectionRecord>& record, LoomWireMainController& main) : main_(main) {
        controller_ = MTOperator::create<KMSController>(record, this);
    }
    ~KMSChild() override {
        controller_->stop();
        unwatchClipboard();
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
    LoomWireMainController& main_;
    std::shared_ptr<KMSController> controller_;
    QMetaObject::Connection watch_;
    AppTransferDialogs dialogs_;
};

}  // namespace

std::unique_ptr<LoomWireKMSController> makeKMSChild(const std::shared_ptr<MCConnectionRecord>& record,
                                                    LoomWireMainController& main) {
    return std::make_unique<KMSChild>(record, main);
}
