#include "app/KMSComposition.h"

#include <QApplication>
#include <QGuiApplication>

#include "app/AppAlert.h"
#include "app/LoomWireCapsLock.h"
#include "app/LoomWireMainController.h"
#include "app/TransferComposition.h"
#include "foundation/Settings.h"
#include "kms/KMSController.h"
#include "kms/KMSDragDropView.h"
#include "transfer/FileCursorWindowController.h"
#include "transfer/PasteboardManager.h"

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
    bool startFileSend(const QStringList& paths, qint64 fileOperation, qint64 dragDropId,
                       const QString& sender) override {
        return controller_->startFileSend(paths, fileOperation, dragDropId, sender);
    }
    void setTransferingFile(bool on) override { main_.setTransferingFile(on); }
    void setTransferingFileDownload(bool on) override { main_.setTransferingFileDownload(on); }

    QString clipboardText() const override { return PasteboardManager::sharedInstance().text(); }
    // The phone's text goes through the watcher, so that it is not sent back as a desktop copy.
    void writeClipboardText(const QString& text) override {
        PasteboardManager::sharedInstance().writeText(text);
    }
    void watchClipboard(std::function<void()> onChange) override {
        unwatchClipboard();
        clipboardListener_.onChange = std::move(onChange);
        PasteboardManager::sharedInstance().addDelegate(&clipboardListener_);
    }
    void unwatchClipboard() override {
        PasteboardManager::sharedInstance().removeDelegate(&clipboardListener_);
        clipboardListener_.onChange = nullptr;
    }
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
    void startDragOut(int fileCount, std::function<void(const QString&, bool)> done) override {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            done(QString(), false);
            return;
        }
        dragOut_.startDrag(fileCount, std::move(done));
    }
    void closeFileCursorWindow() override {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            FileCursorWindowController::sharedInstance().closeWindow();
        }
    }

private:
    LoomWireMainController& main_;
    std::shared_ptr<KMSController> controller_;
    struct ClipboardListener : PasteboardManagerDelegate {
        std::function<void()> onChange;
        void pasteboardManagerDidChangeContent(PasteboardManager*) override {
            if (onChange) {
                onChange();
            }
        }
    } clipboardListener_;
    AppTransferDialogs dialogs_;
    KMSDragDropView dragOut_;
};

}  // namespace

std::unique_ptr<LoomWireKMSController> makeKMSChild(const std::shared_ptr<MCConnectionRecord>& record,
                                                    LoomWireMainController& main) {
    return std::make_unique<KMSChild>(record, main);
}
