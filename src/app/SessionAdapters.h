// The running session's device event channel as the composition wires it: what the session
// sends through the channel, what the channel asks of the phone-screen window, the pop-ups and
// the desktop, and the session as the main controller drives it. Included by AppComposition.cpp
// alone.
#pragma once

#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "app/LoomWireMainController.h"
#include "app/LoomWireServices.h"
#include "deviceevents/IDCCommunicator.h"
#include "deviceevents/IDCDeviceEventMessages.h"
#include "deviceevents/IDCServices.h"
#include "deviceevents/IDCShareMessages.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCCommunicator.h"
#include "screenshare/PTLController.h"
#include "screenshare/PTLServices.h"
#include "screenshare/PTLWindowController.h"
#include "widgets/MLPopupManager.h"

namespace appcomposition {

inline std::shared_ptr<MCCommunicator> communicatorOf(LoomWireMainController* c) {
    if (!c || !c->mainChannel()) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<MCCommunicator>(c->mainChannel()->channelOperator());
}

// ---- the device event channel of one session, as the session sees it ----

class SessionDeviceEvents : public PTLDeviceEventOperations,
                            public IDCCommunicatorDelegate,
                            public IDCMainControllerServices {
public:
    // `fileListFound`: the main controller's flag that a file list arrived, shared with the
    // session's view of the main controller.
    SessionDeviceEvents(PTLController* session, LoomWireMainController* controller, bool* fileListFound)
        : session_(session), controller_(controller), fileListFound_(fileListFound) {}

    void setChannel(const std::shared_ptr<IDCCommunicator>& channel) { channel_ = channel; }

    // PTLDeviceEventOperations.
    void sendScreenShareMessage() override {
        with([](IDCCommunicator& c) { c.sendScreenShareMessage(); });
    }
    void sendStateChange(const QString& s) override {
        with([&](IDCCommunicator& c) { c.sendStateChange(s); });
    }
    void deviceScreenOn() override {
        with([](IDCCommunicator& c) { c.deviceScreenOn(); });
    }
    void setIsEnableKeyEvent(bool on) override {
        with([&](IDCCommunicator& c) { c.setIsEnableKeyEvent(on); });
    }
    void sendKeyDown(quint64 code) override {
        with([&](IDCCommunicator& c) { c.sendKeyDown(int(code)); });
    }
    void sendKeyUp(quint64 code) override {
        with([&](IDCCommunicator& c) { c.sendKeyUp(int(code)); });
    }
    void sendWheelEvent(const QString& type, int x, int y) override {
        with([&](IDCCommunicator& c) { c.sendWheelEventXY(type, x, y); });
    }
    void sendMouseMiddleButtonDown() override {
        with([](IDCCommunicator& c) { c.sendMouseMiddleButtonDown(); });
    }
    void sendMouseMiddleButtonUp() override {
        with([](IDCCommunicator& c) { c.sendMouseMiddleButtonUp(); });
    }
    void sendDeviceRotateEventMessage(const QVariant& degree) override {
        with([&](IDCCommunicator& c) { c.sendDeviceRotateEventMessage(degree.toInt()); });
    }
    void postRequestUrl() override {
        with([](IDCCommunicator& c) { c.postRequestUrl(); });
    }
    void checkDeviceSupportTransferFolder() override {
        with([](IDCCommunicator& c) { c.checkDeviceSupportTransferFolder(); });
    }
    bool isDeviceSupportTransferFolder() const override {
        auto c = channel_.lock();
        return c && c->isDeviceSupportTransferFolder();
    }
    void sendLockKeyStateMessage(const QString& num, const QString& caps, const QString& scroll) override {
        with([&](IDCCommunicator& c) {
            c.sendLockKeyStateMessageWithNumLockCapsLockScrollLock(num, caps, scroll);
        });
    }
    void sendRemoveBlackScreenRequest(const QString& p) override {
        with([&](IDCCommunicator& c) { c.sendRemoveBlackScreenRequest(p); });
    }
    void sendFileShareFinishMessageWithInfo(const QString& info) override {
        with([&](IDCCommunicator& c) { c.sendFileShareFinishMessageWithInfo(info); });
    }
    void sendDragDropMessage() override {
        with([](IDCCommunicator& c) { c.sendDragDropMessage(); });
    }
    void sendResumeRequest() override {
        with([](IDCCommunicator& c) { c.sendResumeRequest(); });
    }
    void requestActionShowHideQuickPanel() override {
        with([](IDCCommunicator& c) { c.requestActionShowHideQuickPanel(); });
    }
    void sendOpenFileTransferHistoryMessage() override {
        with([](IDCCommunicator& c) { c.sendOpenFileTransferHistoryMessage(); });
    }
    void sendOpenFileTransferBrowserActionMessage() override {
        with([](IDCCommunicator& c) { c.sendOpenFileTransferBrowserActionMessage(); });
    }
    void sendIDCToOpenApp(const QString& app) override {
        with([&](IDCCommunicator& c) { c.sendIDCToOpenApp(app); });
    }
    void idcToAnswerOrRejectCall(const QString& a) override {
        with([&](IDCCommunicator& c) { c.idcToAnswerOrRejectCall(a); });
    }
    QSizeF resolution() const override {
        auto c = channel_.lock();
        return c ? c->resolution() : QSizeF();
    }

    // IDCCommunicatorDelegate: back to the session.
    void idcDidEnableScreenShareWithResultStatus(const QString& result, const QString& status) override {
        session_->idcDidEnableScreenShareWithResultStatus(result, status);
    }
    void idcDidChangePTLState(const QString& state) override { session_->idcDidChangePTLState(state); }
    void idcDidReceiveClipboardText(const QString& text) override {
        session_->idcDidReceiveClipboardText(text);
    }
    void idcDidReceiveFileShareStopMessage() override { session_->idcDidReceiveFileShareStopMessage(); }
    void idcDidReceiveFileListShareWithFileInfos(const QList<IDCFileInfo>& infos) override {
        QList<PTLSharedFile> files;
        for (const IDCFileInfo& info : infos) {
            files << sharedFileOf(info);
        }
        session_->idcDidReceiveFileListShareWithFileInfos(files);
    }
    void idcDidReceivefileTransferCountMessage(const QString& n) override {
        session_->idcDidReceivefileTransferCountMessage(n);
    }
    void showImageIntoMessageBox(bool locked) override { session_->showImageIntoMessageBox(locked); }
    void idcDidReceivePauseRequest() override { session_->idcDidReceivePauseRequest(); }
    void idcDidReceiveResumeResponse() override { session_->idcDidReceiveResumeResponse(); }
    void idcDidReceiveResumeRequest() override { session_->idcDidReceiveResumeRequest(); }
    // The phone-screen window waits for the phone's "streaming" report ("Start_Vyn_Buffer").
    bool answersShowVynBuffer() const override { return true; }
    void idcDidReceiveDeviceEvent(const IDCMessage&) override { session_->idcDidReceiveDeviceEvent(); }
    void idcDidReceiveDeviceRotateChangedEvent(const IDCDeviceRotateChangedEventMessage& m) override {
        session_->idcDidReceiveDeviceRotateChangedEvent(m.degree);
    }

    // IDCMainControllerServices: bodies are encrypted once the main channel has paired.
    bool isAuthComplete() const override {
        auto c = communicatorOf(controller_);
        return c && c->isAuthenticationComplete();
    }
    void setFileListFound(bool found) override { *fileListFound_ = found; }

private:
    template <class F>
    void with(F f) {
        if (auto c = channel_.lock()) {
            f(*c);
        }
    }

    PTLController* session_;
    LoomWireMainController* controller_;
    bool* fileListFound_;
    std::weak_ptr<IDCCommunicator> channel_;
};

// ---- what the device event channel asks of the windows and the desktop ----

// The phone-screen window of the running session; without one the channel's calls find nothing
// to change (and make no window).
class DeviceEventWindow : public IDCPhoneWindowServices {
public:
    int state() const override { return window() ? window()->state() : 0; }
    void didShowTipFileTranfer() override {
        if (auto* w = window()) {
            w->didShowTipFileTranfer();
        }
    }
    void setSourceWorkingState(int state) override {
        if (auto* w = window()) {
            w->setSourceWorkingSate(state);
        }
    }
    void closeSkinWindow() override {
        if (auto* w = window()) {
            w->closeSkinWindow();
        }
    }

private:
    static PTLWindowController* window() {
        return PTLWindowController::hasInstance() ? PTLWindowController::sharedInstance() : nullptr;
    }
};

// The popups module's windows: the resolution-change notice, and the shared alert, which never
// runs an event loop of its own inside the channel's dispatch.
class DeviceEventPopups : public IDCPopupServices {
public:
    void showCloseWhenChangeResolutionPopUp() override {
        MLPopupManager::sharedInstance().showCloseWhenChangeResolutionPopUp();
    }
    void runAlertLater(const QString& title, const QString& informativeText) override {
        QTimer::singleShot(0, qApp, [title, informativeText] {
            MLPopupManager::sharedInstance().showAlertMessage(title, informativeText);
        });
    }
};

// The user's browser, for a page the phone shares. The channel passes only http and https; a text
// that does not read as such an address is not handed to the desktop either.
class DeviceEventDesktop : public IDCDesktopServices {
public:
    void openUrlInDefaultBrowser(const QString& address) override {
        const QUrl url(address, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            VYN_LOG("Shared page not opened: not a web address");
            return;
        }
        if (!QDesktopServices::openUrl(url)) {
            VYN_LOG("No browser opened the shared page");
        }
    }
};

// ---- the session as the main controller drives it ----

class SessionChild : public LoomWirePTLController, public PTLControllerDelegate {
public:
    SessionChild(std::shared_ptr<PTLController> session, LoomWireMainController& controller)
        : session_(std::move(session)), controller_(controller) {
        session_->setDelegate(this);
    }
    ~SessionChild() override { session_->setDelegate(nullptr); }

    std::shared_ptr<MTOperator> controllerOperator() const override { return session_; }
    void setPtlSupportSelectionPopup(bool v) override { session_->setPtlSupportSelectionPopup(v); }
    void outPTLWindow() override { session_->outPTLWindow(); }
    bool fileTransferStop() override { return session_->fileTransferStop(); }
    bool isDownLoading() const override { return session_->isDownLoading(); }
    void performStopRTSP(std::function<void()> completion) override {
        if (!session_->streamClient()) {
            completion();
            return;
        }
        session_->performStopRTSPObserverObject([completion](const Notification&) { completion(); }, {});
    }

    void ptlControllerDidReceiveMultiWork(PTLController*) override {
        controller_.ptlControllerDidReceiveMultiWork();
    }
    void controllerSafeTerminate() override { controller_.controllerSafeTerminate(); }

private:
    std::shared_ptr<PTLController> session_;
    LoomWireMainController& controller_;
};

}  // namespace appcomposition
