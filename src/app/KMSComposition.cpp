#include "app/KMSComposition.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include "app/AppAlert.h"
#include "app/KeyboardComposition.h"
#include "app/LoomWireCapsLock.h"
#include "app/LoomWireMainController.h"
#include "app/TransferComposition.h"
#include "foundation/Settings.h"
#include "foundation/ShortCutRecorderStore.h"
#include "kms/KMSController.h"
#include "kms/KMSDragDropView.h"
#include "kms/KMSIndicatorWindowController.h"
#include "platform/XdndDragFiles.h"
#include "platform/XdndDropCatcher.h"
#include "transfer/FileCursorWindowController.h"
#include "transfer/PasteboardManager.h"
#include "widgets/MLPopupManager.h"

namespace {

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

// What the channel asks of the phone-screen window: whether it is the window the user types in
// (the desktop's screen lock locks the phone only then), and the phone's key of a window's event.
class KMSSessionOfApplication : public KMSSessionServices {
public:
    bool phoneWindowIsKeyAndShown() const override { return KeyboardComposition::phoneWindowIsKeyAndShown(); }
    qint64 scanCodeOfKeyEvent(const QVariant& event) const override {
        return KeyboardComposition::scanCodeOfKeyEvent(event);
    }
};

class KMSChild : public LoomWireKMSController, public KMSControllerServices {
public:
    KMSChild(const std::shared_ptr<MCConnectionRecord>& record, LoomWireMainController& main)
        : main_(main), indicatorServices_(main) {
        KMSControllerConfig config;
        config.channelServices.session = &session_;
        controller_ = MTOperator::create<KMSController>(record, this, config);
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
    bool startFileSend(const QStringList& paths, qint64 fileOperation, qint64 dragDropId,
                       const QString& sender) override {
        return controller_->startFileSend(paths, fileOperation, dragDropId, sender);
    }
    void setTransferingFile(bool on) override { main_.setTransferingFile(on); }
    void setTransferingFileDownload(bool on) override { main_.setTransferingFileDownload(on); }
    bool transferingFile() const override { return main_.transferingFile(); }
    bool transferingFileDownload() const override { return main_.transferingFileDownload(); }
    QStringList clipboardFilePaths() const override {
        QStringList paths;
        const QMimeData* data = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                    ? QGuiApplication::clipboard()->mimeData()
                                    : nullptr;
        for (const QUrl& url : data ? data->urls() : QList<QUrl>()) {
            if (url.isLocalFile()) {
                paths << url.toLocalFile();
            }
        }
        return paths;
    }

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
    void startDragOut(int fileCount, std::function<void(const QString&, bool)> done) override {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            done(QString(), false);
            return;
        }
        dragOut_.startDrag(fileCount, std::move(done));
    }
    void showFileTransferInterruptedPopup() override { showInterruptedTransferNotice(nullptr); }
    // Another application's drag carried onto the phone: the drop target under the pointer at the
    // edge, a window, so only in a windowed application.
    bool isDesktopFileDragRunning() const override {
        return hasIndicator() && XdndDragFiles::isDesktopDragRunning();
    }
    void showDesktopDragCatcher(QPointF at, QPoint inward) override {
        if (!hasIndicator()) {
            return;
        }
        if (!dropCatcher_) {
            dropCatcher_ = std::make_unique<XdndDropCatcher>();
        }
        dropCatcher_->showAt(at.toPoint(), inward);
    }
    void whenDesktopDragEnds(std::function<void(const QStringList&)> done) override {
        if (!dropCatcher_) {
            done({});
            return;
        }
        // Answered after the drop's own handling, which the answer may end by hiding the target.
        dropCatcher_->whenDragEnds([done = std::move(done)](const QStringList& files) {
            QTimer::singleShot(0, [done, files] { done(files); });
        });
    }
    void endDesktopDrag() override {
        if (dropCatcher_) {
            dropCatcher_->hideCatcher();
        }
    }
    void closeFileCursorWindow() override {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            FileCursorWindowController::sharedInstance().closeWindow();
        }
    }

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
    KMSSessionOfApplication session_;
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
    std::unique_ptr<XdndDropCatcher> dropCatcher_;
};

}  // namespace

std::unique_ptr<LoomWireKMSController> makeKMSChild(const std::shared_ptr<MCConnectionRecord>& record,
                                                    LoomWireMainController& main) {
    return std::make_unique<KMSChild>(record, main);
}
