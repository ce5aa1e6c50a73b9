#include "screenshare/PTLWindowController.h"

#include <QApplication>
#include <QDateTime>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>

#include "foundation/Localized.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCServices.h"
#include "screenshare/CapturingView.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/PTLClock.h"
#include "screenshare/PTLFullScreenWindowController.h"
#include "screenshare/PTLWindowHelpers.h"
#include "screenshare/PTLWindowNotifications.h"
#include "screenshare/QuickInputWindowController.h"
#include "screenshare/SkinContentView.h"
#include "screenshare/SkinOverlays.h"
#include "screenshare/SkinProfile.h"
#include "screenshare/TipFileTranferView.h"
#include "screenshare/TurnableGLView.h"
#include "stream/PTLViewController.h"
#include "stream/TLRTSPClientOperator.h"
#include "stream/framed/TLNewPTLClientOperator.h"
#include "stream/session/StreamMediaSession.h"
#include "widgets/MTButton.h"

namespace {

std::mutex gInstanceLock;
PTLWindowController* gInstance = nullptr;

// The time a close is recorded at: on the clock that the status item's Open measures its wait
// against (PTLUtil::openMenuContent), so a reopen waits out the rest of that wait and no more.
double nowSeconds() {
    return PTLClock::system().now();
}

}  // namespace

using namespace ptlwindow;
using ptlwindow::stateName;

// ---- Life cycle ----

PTLWindowController* PTLWindowController::sharedInstance() {
    std::lock_guard<std::mutex> guard(gInstanceLock);
    if (!gInstance) {
        gInstance = new PTLWindowController;
    }
    return gInstance;
}

void PTLWindowController::destroyInstance() {
    PTLWindowController* instance = nullptr;
    {
        std::lock_guard<std::mutex> guard(gInstanceLock);
        instance = gInstance;
        gInstance = nullptr;
    }
    if (instance) {
        instance->close();
        delete instance;
    }
}

bool PTLWindowController::hasInstance() {
    std::lock_guard<std::mutex> guard(gInstanceLock);
    return gInstance != nullptr;
}

Settings& PTLWindowController::settings() {
    return Settings::standardUserDefaults();
}

PTLWindowController::PTLWindowController() {
    window_ = std::make_unique<KeyboardCapturingWindow>();
    window_->setObjectName(QStringLiteral("PTLWindow"));
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    skin_ = new SkinContentView(this, window_.get());
    layout->addWidget(skin_);

    // Image buttons: each shows its icon in every state (hovered, pressed, selected, disabled)
    // and its full name as a tool tip, where short text labels said little and drew nothing
    // readable under the pointer.
    auto* box = skin_->toolbarBox();
    auto place = [box](MTButton* b, std::unique_ptr<MTButtonCell> cell, const char* tipKey, QSize size) {
        b->setCell(std::move(cell));
        b->setFixedSize(size);
        b->setToolTip(localized(tipKey));
        b->setAccessibleName(localized(tipKey));
        // The phone window is often not the active one (the user types into another window
        // while looking at the phone); the names still show under the pointer.
        b->setAttribute(Qt::WA_AlwaysShowToolTips);
        static_cast<QBoxLayout*>(box->layout())->addWidget(b, 0, Qt::AlignHCenter);
        return b;
    };
    auto tool = [box, place](int type, const char* tipKey) {
        auto cell = std::make_unique<MTToolbarButtonCell>();
        cell->setToolBarType(type);
        return place(new MTButton(box), std::move(cell), tipKey, kToolbarIconSize);
    };
    modeButton_ = tool(kToolbarMode, "TLK_KEYBOARD_SHARING_MODE");
    pinButton_ = tool(kToolbarPin, "TLK_SIDEMENU_PIN");
    rotateButton_ = tool(kToolbarRotate, "TLK_SIDEMENU_ROTATION");
    captureButton_ = tool(kToolbarCapture, "TLK_SIDEMENU_CAPTURE");
    shareUrlButton_ = tool(kToolbarShareUrl, "TLK_SEND_URL");
    sidebysideButton_ = tool(kToolbarSideBySide, "TLK_OPT_ENABLE_PRESENTATION_MODE");
    {
        auto cell = std::make_unique<MTControlButtonCell>();
        cell->setControlType(kControlTextInput);
        quickInputButton_ =
            place(new MTButton(box), std::move(cell), "TLK_QUICK_TEXT_INPUT", kControlIconSize);
    }
    connect(quickInputButton_, &MTButton::clicked, this, &PTLWindowController::didClickQuickInputBtn);
    connect(modeButton_, &MTButton::clicked, this, &PTLWindowController::changeLoomWireModetoKMS);
    connect(pinButton_, &MTButton::clicked, this, [this] { changeSkinAlwaysOnTopState(!alwaysOnTop_); });
    connect(rotateButton_, &MTButton::clicked, this, &PTLWindowController::rotateSkinWindow);
    connect(captureButton_, &MTButton::clicked, this, &PTLWindowController::didClickCaptureButton);
    connect(shareUrlButton_, &MTButton::clicked, this, &PTLWindowController::didClickShareUrlButton);
    connect(sidebysideButton_, &MTButton::clicked, this, &PTLWindowController::didClickSideBySideButton);
    connect(skin_->menuButton(), &QToolButton::pressed, this, &PTLWindowController::menuButtonDidDown);
    connect(skin_->menuButton(), &QToolButton::released, this, &PTLWindowController::menuButtonDidUp);
    connect(skin_->homeButton(), &QToolButton::pressed, this, &PTLWindowController::homeButtonDidDown);
    connect(skin_->homeButton(), &QToolButton::released, this, &PTLWindowController::homeButtonDidUp);
    connect(skin_->backButton(), &QToolButton::pressed, this, &PTLWindowController::backButtonDidDown);
    connect(skin_->backButton(), &QToolButton::released, this, &PTLWindowController::backButtonDidUp);
    connect(skin_->toolBarButton(), &QToolButton::clicked, this, &PTLWindowController::openToolBarBox);
    connect(skin_->minimizeButton(), &QToolButton::clicked, this, &PTLWindowController::minimizeSkinWindow);
    connect(skin_->maximizeButton(), &QToolButton::clicked, this, &PTLWindowController::maximizeSkinWindow);
    connect(skin_->closeButton(), &QToolButton::clicked, this, [this] { window_->close(); });
    connect(skin_->sourceWorkingView(), &SourceWorkingView::handleMouseDownEvent, this,
            &PTLWindowController::HandleMouseDownEvent);
    connect(skin_->tipFileTranferView()->closelButton(), &QPushButton::clicked, this,
            &PTLWindowController::didCloseTip);
    connect(skin_->noUsbDisconnectedView(), &NoUsbDisconnectedView::okClicked, this,
            &PTLWindowController::didClickNoUsbDisconnectOkButton);
    connect(skin_->connectingView(), &TLConnectingView::closeDidClick, this, [this] {
        ptlWindowHost().setMainState(3);
        ptlWindowHost().changeTrayIconNormal();
        window_->hide();
    });

    // The tool box and its transparency slider are windows of their own: they go when the
    // phone window closes, hides or is minimised, instead of floating over the desktop alone.
    window_->installEventFilter(this);
    window_->shouldClose = [this] { return closing_ || windowShouldClose(); };
    window_->didMiniaturize = [this] { windowWillMiniaturize(); };
    window_->didDeminiaturize = [this] { windowDidDeminiaturize(); };
    window_->didResize = [this] { windowDidResize(); };
    window_->didChangeScreen = [this] { windowDidChangeScreen(); };
    window_->cursorUpdate = [this](QEvent* e) { skin_->cursorUpdate(e); };
    windowDidLoad();
}

PTLWindowController::~PTLWindowController() {
    // The tool box goes below; the window's last hide must not reach for it.
    window_->removeEventFilter(this);
    if (boundView_) {
        delete boundView_;
    }
    quickInputWindow_.reset();
    delete toolBox_;
    delete transparencyView_;
    // Views lent to the full-screen window come home before the skin goes.
    if (PTLFullScreenWindowController::hasInstance()) {
        PTLFullScreenWindowController::sharedInstance().close();
    }
    // The window (and with it the skin view and the stream's drawing side) goes before the
    // controller's fields.
    window_.reset();
}

void PTLWindowController::windowDidLoad() {
    window_->setWindowTitle(QStringLiteral("Torvane Vyn"));
    if (settings().contains(QStringLiteral("TRANSPARENCY_VALUE"))) {
        window_->setWindowOpacity(settings().value(QStringLiteral("TRANSPARENCY_VALUE")).toFloat() / 100.0);
    }
    isUpdateCursor_ = false;
    currentRotateDegree_ = 1;
    isEnableAutoRoating_ = true;
    initializeContentView();
    initializeWindowSize();
    initializeToolBarButtons();
    isDidLoad_ = true;
    const QString pinKey = QStringLiteral("PTL_AWAYS_ON_TOP");
    if (!settings().contains(pinKey)) {
        settings().setValue(pinKey, false);
    }
    alwaysOnTop_ = settings().value(pinKey).toBool();
    pinButton_->setCellState(alwaysOnTop_ ? MTButtonStateSelected : MTButtonStateNormal);
    // The stored pin is applied, not only remembered, so a pinned window comes back pinned.
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, alwaysOnTop_);
}

void PTLWindowController::initializeContentView() {
    const auto info = ptlWindowHost().mConnectionInfo();
    if (info && !connectionInfo_) {
        connectionInfo_ = info;
    }
    const QString model = skinprofile::skinModelName(info);
    hasHardwareMenuKey_ = info ? info->hasHardwareMenuKey : false;
    skin_->setSkinWithModelName(model);
    skin_->setHasHardwareKeys(info ? info->hasHardwareKeys : false);
}

void PTLWindowController::initializeToolBarButtons() {
    updateRotateButtonType();
    setToolBarSwitchModeToolTip();
    sidebysideButton_->setVisible(!connectionInfo_ || connectionInfo_->isSupportSymmetric);
}

bool PTLWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() &&
        (event->type() == QEvent::Hide ||
         (event->type() == QEvent::WindowStateChange && window_->isMinimized()))) {
        closeToolBarBox();
    }
    return QObject::eventFilter(watched, event);
}

void PTLWindowController::closeToolBarBox() {
    if (toolBarToggle_) {
        openToolBarBox();
    }
}

void PTLWindowController::updateRotateButtonType() {
    if (auto* cell = rotateButton_->cellAs<MTToolbarButtonCell>()) {
        cell->setToolBarType(currentRotateDegree_ == 1 ? kToolbarRotateLandscape : kToolbarRotate);
        rotateButton_->update();
    }
}

void PTLWindowController::setMenuBar(QMenuBar* bar) {
    menuBar_ = bar;
    window_->layout()->setMenuBar(bar);
}

// ---- The session's seam ----

void PTLWindowController::setConnectionInfo(const std::shared_ptr<MCConnectionRecord>& record) {
    record_ = record;
    if (!record) {
        connectionInfo_.reset();
        return;
    }
    PTLConnectionInfo info;
    info.isTabletMode = record->value(QStringLiteral("isTabletMode")).toBool();
    info.orientationType = record->value(QStringLiteral("orientationType")).toString();
    info.screenRatio = record->value(QStringLiteral("screenRatio")).toDouble();
    info.hasHardwareKeys = record->value(QStringLiteral("hasHardwareKeys")).toBool();
    info.hasHardwareMenuKey = record->value(QStringLiteral("hasHardwareMenuKey")).toBool();
    info.isSupportTraybar = record->value(QStringLiteral("isSupportTraybar")).toBool();
    info.isSupportSymmetric = record->value(QStringLiteral("isSupportSymmetric")).toBool();
    info.ptlType = record->value(QStringLiteral("ptlType")).toInt();
    connectionInfo_ = info;
}

bool PTLWindowController::isWindowVisible() const {
    return window_->isVisible();
}

void PTLWindowController::orderOut() {
    window_->hide();
}

void PTLWindowController::makeInvisible() {
    if (window_->isMinimized()) {
        skin_->hide();
        window_->showNormal();
        window_->hide();
        skin_->show();
    } else {
        window_->hide();
    }
}

void PTLWindowController::setToolBarButtonEnabled(bool enabled, const QString& toolTip) {
    skin_->toolBarButton()->setEnabled(enabled);
    skin_->toolBarButton()->setToolTip(toolTip);
}

void PTLWindowController::hideButtonInSourceWorkingState() {
    skin_->hideButtonInSourceWorkingState();
}
void PTLWindowController::showButton() {
    skin_->showButton();
}
void PTLWindowController::hideMirrorView() {
    skin_->ptlView()->hide();
}
void PTLWindowController::showPauseView() {
    skin_->showPauseView();
}
void PTLWindowController::hidePauseView() {
    skin_->hidePauseView();
}
void PTLWindowController::setDragStart(bool started) {
    skin_->mouseCapturingView()->setBDragStart(started);
}

void PTLWindowController::didCreateStreamClient(const std::shared_ptr<PTLClientOperator>& client) {
    StreamMediaSession* media = skin_->mediaSession();
    if (auto framed = std::dynamic_pointer_cast<TLNewPTLClientOperator>(client)) {
        // The framed client announces its video queue once connected; the window decodes it.
        framed->setStartDecodeHandler(
            [media](TLNewPTLClientOperator* c) { media->startFramed(c->videoQueue()); });
    } else if (std::dynamic_pointer_cast<TLRTSPClientOperator>(client)) {
        skin_->viewController()->setTransportStreamConsumer(
            [media](const uint8_t* data, size_t length, bool endsPicture) {
                media->pushTransportStream(data, length, endsPicture);
            });
        media->startTransportStream();
    }
}

// ---- Showing and state ----

void PTLWindowController::showWindowWithReposition() {
    isUpdateCursor_ = false;
    isEnableAutoRoating_ = true;
    window_->setWindowTitle(QStringLiteral("Torvane Vyn"));
    initializeContentView();
    initializeWindowSize();
    initializeToolBarButtons();
    ptlWindowHost().setRecentlyShowedWindow(window_->frameGeometry());
    setIsVerticalDisplay(false);
    showWindow();
}

void PTLWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    applySizeHints();
}

void PTLWindowController::setState(int s) {
    if (s == PTLWindowStateSourceWorking && state_ == PTLWindowStateCallForwarding) {
        VYN_LOG("setState %s refused in %s", stateName(s), stateName(state_));
        return;
    }
    VYN_LOG("setState %s", stateName(s));
    state_ = s;
    auto& services = ptlWindowHost();
    services.updatePhoneMirroringButtonState(false);
    services.ptlScreenLoadingAnimation(false);
    switch (s) {
        case PTLWindowStateConnecting:
            services.ptlScreenLoadingAnimation(true);
            if (toolBarToggle_) {
                openToolBarBox();
            }
            skin_->ptlViewBringSubviewToFront(SkinContentView::Front::Connecting);
            break;
        case PTLWindowStateConnected:
            services.updatePhoneMirroringButtonState(true);
            skin_->ptlViewBringSubviewToFront(SkinContentView::Front::Mirror);
            QTimer::singleShot(500, this, [this] { isUpdateCursor_ = true; });
            break;
        case PTLWindowStateSourceWorking:
            services.ptlScreenLoadingAnimation(true);
            skin_->ptlViewBringSubviewToFront(SkinContentView::Front::Connecting);
            disableButtonsForSourceWorking();
            break;
        case PTLWindowStateCallForwarding:
            emit stateChanged(s);
            return;
        default:
            break;
    }
    QTimer::singleShot(500, this, [] { ptlWindowHost().closeUsbDisconnectUi(); });
    emit stateChanged(s);
}

void PTLWindowController::disableButtonsForSourceWorking() {
    captureButton_->setEnabled(false);
    ptlWindowHost().fullScreenSetButtonsEnabled(false);
}

void PTLWindowController::setIsVerticalDisplay(bool on) {
    isVerticalDisplay_ = on;
    skin_->setIsVertical(on);
}

bool PTLWindowController::checkApkVersion(const QString& version) {
    isSupportAddThisApp_ = compareAppVersions(version, QStringLiteral("4.1.1.2")) > 0;
    return isSupportAddThisApp_;
}

void PTLWindowController::setSourceWorkingSate(int s) {
    SourceWorkingView* v = skin_->sourceWorkingView();
    v->setSourceWorkingState(s);
    v->setGeometry(skin_->videoRectDisplay());
    v->show();
    v->raise();
    v->update();
}

void PTLWindowController::visiablePTLWindowNotification() {
    post(PTLNote::PTLSinkWantToUseNotification);
}

void PTLWindowController::invisiablePTLWindowNotification() {
    post(PTLNote::TLPTLInvisiablePTLWindow);
}

void PTLWindowController::didClickSourceWorkingViewButton() {
    if (!ptlWindowHost().isOffHooked()) {
        skin_->ptlView()->show();
    }
}

void PTLWindowController::HandleMouseDownEvent() {
    const int s = skin_->sourceWorkingView()->sourceWorkingState();
    if (s != 0 && s != 2 && s != 7) {
        return;
    }
    auto& services = ptlWindowHost();
    if (services.isStartedPTLMode()) {
        post(PTLNote::PTLSinkWantToUseNotification);
        services.setIsPTLSourceWorking(false);
    } else {
        services.startPTLController();
        services.setIsStartedPTLMode(true);
    }
}

// ---- Tips ----

void PTLWindowController::didShowTipFileTranfer() {
    skin_->updateTipView();
    skin_->drawTipForEachStep();
    skin_->changeStageOfTip();
    skin_->tipFileTranferView()->show();
    skin_->tipFileTranferView()->raise();
    skin_->setIsShowTip(true);
}

void PTLWindowController::didCloseTip() {
    skin_->stopTimer();
    skin_->tipFileTranferView()->hide();
    skin_->update();
    skin_->setIsShowTip(false);
}

// ---- Closing ----

void PTLWindowController::saveWindowFrame() {
    if (window_->isFullScreen()) {
        VYN_LOG("saveWindowFrame skipped in full screen");
        return;
    }
    settings().setValue(QStringLiteral("VynDeskWindow"), window_->geometry());
}

void PTLWindowController::afterClosePaths(bool saveFrame) {
    if (saveFrame) {
        saveWindowFrame();
        settings().setValue(QStringLiteral("VynUIRatio"), getUIRatio());
    }
}

bool PTLWindowController::windowShouldClose() {
    skin_->connectingView()->setTapStartVisible(false);
    if (alert_) {
        alert_->deleteLater();
    }
    // On the heap and without a loop of its own: a quit or an unplug while the question is up
    // takes the window (and the question with it) from the one event loop, never from under a
    // nested one.
    auto* alert = new QMessageBox(window_.get());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert_ = alert;
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Torvane Vyn"));
    alert->setText(QString());
    alert->setInformativeText(localized("PC_VYN_BODY_EXIT_PS", "Exit %s?")
                                  .replace(QLatin1String("%s"), QLatin1String("Torvane Vyn")));
    QPushButton* yes = alert->addButton(localized("WP8_BRENVO_YES", "Yes"), QMessageBox::AcceptRole);
    QPushButton* no = alert->addButton(localized("WP7_MYPOSTER_NO", "No"), QMessageBox::RejectRole);
    alert->setEscapeButton(no);
    alert->setDefaultButton(no);
    alert->setWindowModality(Qt::ApplicationModal);
    if (confirmationRunner_) {
        const int answer = confirmationRunner_(*alert);
        alert_ = nullptr;
        alert->deleteLater();
        if (answer != 0) {
            return false;
        }
        closeAfterConfirmation();
        return true;
    }
    connect(alert, &QMessageBox::finished, this, [this, alert, yes] {
        const bool confirmed = alert->clickedButton() == yes;
        if (alert_ == alert) {
            alert_ = nullptr;
        }
        if (confirmed) {
            closeAfterConfirmation();
        }
    });
    alert->open();
    // The window stays until the answer; a yes closes it then.
    return false;
}

void PTLWindowController::closeAfterConfirmation() {
    afterClosePaths(true);
    skin_->hidePauseView();
    auto& s = ptlWindowHost();
    s.setIsVynShowing(false);
    s.enableScreenSaver();
    s.setMainState(3);
    s.changeTrayIconNormal();
    closing_ = true;
    window_->close();
    closing_ = false;
    post(PTLNote::dockerIconActionStatus);
    settings().setValue(QStringLiteral("IS_DOCK_VIEW_HIDE"), 1);
    post(PTLNote::cancelOperation, std::any(this));
    s.showBarMenuOpenItem();
    post(PTLNote::ClosePTLWindow);
    s.setStartCloseTime(nowSeconds());
    emit windowClosed();
}

void PTLWindowController::ptlWindowCloseFromUser() {
    afterClosePaths(true);
    if (alert_) {
        alert_->reject();
    }
    skin_->hidePauseView();
    skin_->connectingView()->setTapStartVisible(false);
    auto& s = ptlWindowHost();
    s.setIsVynShowing(false);
    s.enableScreenSaver();
    s.setMainState(3);
    s.changeTrayIconNormal();
    post(PTLNote::dockerIconActionStatus);
    settings().setValue(QStringLiteral("IS_DOCK_VIEW_HIDE"), 1);
    post(PTLNote::cancelOperation, std::any(this));
    s.showBarMenuOpenItem();
    s.setStartCloseTime(nowSeconds());
    closing_ = true;
    window_->close();
    closing_ = false;
    emit windowClosed();
}

void PTLWindowController::didClickNoUsbDisconnectOkButton() {
    skin_->hidePauseView();
    auto& s = ptlWindowHost();
    s.setIsVynShowing(false);
    // The display-sleep inhibit goes with the window here too, as on every other close path.
    s.enableScreenSaver();
    s.setMainState(3);
    s.changeTrayIconNormal();
    post(PTLNote::dockerIconActionStatus);
    settings().setValue(QStringLiteral("IS_DOCK_VIEW_HIDE"), 1);
    s.showBarMenuOpenItem();
    closing_ = true;
    window_->close();
    closing_ = false;
    emit windowClosed();
}

void PTLWindowController::closeSkinWindow() {
    ptlWindowHost().setMainState(3);
    ptlWindowHost().changeTrayIconNormal();
}

void PTLWindowController::closePTLwindow() {
    auto work = [this] {
        closing_ = true;
        window_->close();
        closing_ = false;
        post(PTLNote::dockerIconActionStatus);
        emit windowClosed();
    };
    if (QThread::currentThread() == qApp->thread()) {
        work();
    } else {
        // All of it on the main thread: the window and the observers of the dock status live there.
        QMetaObject::invokeMethod(this, work, Qt::QueuedConnection);
    }
}

void PTLWindowController::close() {
    if (alert_) {
        alert_->reject();
    }
    skin_->hidePauseView();
    skin_->connectingView()->setTapStartVisible(false);
    afterClosePaths(true);
    auto& s = ptlWindowHost();
    if (sideBySideEnable_) {
        s.setSupportCallWithPresentationMode(false);
    }
    s.freeRecentlyShowedWindow();
    s.setIsHorizontalOrientation(true);
    s.fullScreenClose();
    s.setIsOffHooked(false);
    connectionInfo_.reset();
    didCloseTip();
    closing_ = true;
    window_->close();
    closing_ = false;
    isDidLoad_ = false;
}

// ---- Window events ----

void PTLWindowController::windowWillMiniaturize() {
    ptlWindowHost().setIsMinimized(true);
    ptlWindowHost().enableScreenSaver();
}

void PTLWindowController::windowDidDeminiaturize() {
    post(PTLNote::SendCapsLockStatus);
    ptlWindowHost().setIsMinimized(false);
    ptlWindowHost().disableScreenSaver();
    if (skin_->connectingShown()) {
        skin_->startConnectingAnimationAfterDelay();
    }
}
