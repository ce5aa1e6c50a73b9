#include "app/KMSComposition.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>

#include "app/AppAlert.h"
#include "app/LoomWireCapsLock.h"
#include "app/LoomWireMainController.h"
#include "foundation/Settings.h"
#include "kms/KMSController.h"
#include "kms/KMSDragDropView.h"
#include "transfer/FileCursorWindowController.h"
#include "transfer/PasteboardManager.h"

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
    KMSTransferDialogs dialogs_;
    KMSDragDropView dragOut_;
};

}  // namespace

std::unique_ptr<LoomWireKMSController> makeKMSChild(const std::shared_ptr<MCConnectionRecord>& record,
                                                    LoomWireMainController& main) {
    return std::make_unique<KMSChild>(record, main);
}
