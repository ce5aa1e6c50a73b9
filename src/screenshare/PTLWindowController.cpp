#include "screenshare/PTLWindowController.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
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
#include "screenshare/PTLRotateWindowController.h"
#include "screenshare/PTLWindowGeometry.h"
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

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::mutex gInstanceLock;
PTLWindowController* gInstance = nullptr;

const char* stateName(int s) {
    switch (s) {
        case 0:
            return "PTLWindowStateDisconnected";
        case 1:
            return "PTLWindowStateConnecting";
        case 2:
            return "PTLWindowStateConnected";
        case 3:
            return "PTLWindowStateSourceWorking";
        case 4:
            return "PTLWindowStateCallForwarding";
        default:
            return "unknown";
    }
}

void post(const QString& name, std::any object = {}, const QVariantMap& info = {}) {
    NotificationCenter::defaultCenter().post(name, std::move(object), info);
}

// The time a close is recorded at: on the clock that the status item's Open measures its wait
// against (PTLUtil::openMenuContent), so a reopen waits out the rest of that wait and no more.
double nowSeconds() {
    return PTLClock::system().now();
}

QScreen* screenOf(QWidget* w) {
    QScreen* s = w->screen();
    return s ? s : QGuiApplication::primaryScreen();
}

double primaryHeight() {
    QScreen* p = QGuiApplication::primaryScreen();
    return p ? p->geometry().height() : 0;
}

}  // namespace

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

    auto* box = skin_->toolbarBox();
    auto make = [box](const QString& text, const char* tipKey, bool checkable) {
        auto* b = new QToolButton(box);
        b->setText(text);
        b->setToolTip(localized(tipKey));
        b->setCheckable(checkable);
        b->setFixedSize(SkinContentView::kStripWidth - 8, 28);
        b->setAutoRaise(true);
        b->setStyleSheet(
            QStringLiteral("QToolButton { color: white; } QToolButton:checked { color: rgb(243,108,63); }"));
        box->layout()->addWidget(b);
        return b;
    };
    modeButton_ = make(QStringLiteral("KM"), "TLK_KEYBOARD_SHARING_MODE", false);
    pinButton_ = make(QStringLiteral("Pin"), "TLK_SIDEMENU_PIN", true);
    rotateButton_ = make(QStringLiteral("Rot"), "TLK_SIDEMENU_ROTATION", false);
    captureButton_ = make(QStringLiteral("Cap"), "TLK_SIDEMENU_CAPTURE", false);
    shareUrlButton_ = make(QStringLiteral("URL"), "TLK_SEND_URL", false);
    sidebysideButton_ = make(QStringLiteral("Pres"), "TLK_OPT_ENABLE_PRESENTATION_MODE", true);
    quickInputButton_ = make(QStringLiteral("Txt"), "TLK_QUICK_TEXT_INPUT", false);
    connect(quickInputButton_, &QToolButton::clicked, this, &PTLWindowController::didClickQuickInputBtn);
    connect(modeButton_, &QToolButton::clicked, this, &PTLWindowController::changeLoomWireModetoKMS);
    connect(pinButton_, &QToolButton::clicked, this, [this] { changeSkinAlwaysOnTopState(!alwaysOnTop_); });
    connect(rotateButton_, &QToolButton::clicked, this, &PTLWindowController::rotateSkinWindow);
    connect(captureButton_, &QToolButton::clicked, this, &PTLWindowController::didClickCaptureButton);
    connect(shareUrlButton_, &QToolButton::clicked, this, &PTLWindowController::didClickShareUrlButton);
    connect(sidebysideButton_, &QToolButton::clicked, this, &PTLWindowController::didClickSideBySideButton);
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

    window_->shouldClose = [this] { return closing_ || windowShouldClose(); };
    window_->didMiniaturize = [this] { windowWillMiniaturize(); };
    window_->didDeminiaturize = [this] { windowDidDeminiaturize(); };
    window_->didResize = [this] { windowDidResize(); };
    window_->didChangeScreen = [this] { windowDidChangeScreen(); };
    window_->cursorUpdate = [this](QEvent* e) { skin_->cursorUpdate(e); };
    windowDidLoad();
}

PTLWindowController::~PTLWindowController() {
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
    pinButton_->setChecked(alwaysOnTop_);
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
    setToolBarSwitchModeToolTip();
    sidebysideButton_->setVisible(!connectionInfo_ || connectionInfo_->isSupportSymmetric);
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

// ---- Toolbar and commands ----

void PTLWindowController::changeLoomWireModetoKMS() {
    ptlWindowHost().switchMode();
}

void PTLWindowController::changeSkinAlwaysOnTopState(bool on) {
    alwaysOnTop_ = on;
    if (QWindow* w = window_->windowHandle(); w && window_->isVisible()) {
        w->setFlag(Qt::WindowStaysOnTopHint, on);
    } else {
        window_->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    }
    pinButton_->setChecked(on);
    pinButton_->update();
    settings().setValue(QStringLiteral("PTL_AWAYS_ON_TOP"), on);
    post(PTLNote::PTL_AllwaysOnTop, {}, {{QStringLiteral("PTL_AllwaysOnTop"), on}});
}

void PTLWindowController::didClickCaptureButton() {
    if (state_ == PTLWindowStateConnected) {
        post(PTLNote::CaptureSCR_Req);
    }
    if (boundView_) {
        boundView_->deleteLater();
    }
    boundView_ = CapturingView::flashOver(skin_, skin_->ptlView()->geometry());
}

void PTLWindowController::didClickShareUrlButton() {
    shareUrlButton_->setChecked(false);
    post(PTLNote::SHARED_URLS);
}

void PTLWindowController::didClickSideBySideButton() {
    QString flag;
    auto& s = ptlWindowHost();
    if (sideBySideEnable_) {
        sideBySideEnable_ = false;
        sidebysideButton_->setChecked(false);
        sidebysideButton_->setToolTip(localized("TLK_OPT_ENABLE_PRESENTATION_MODE"));
        s.fullScreenSetPresentation(false);
        flag = QStringLiteral("false");
    } else {
        sideBySideEnable_ = true;
        sidebysideButton_->setChecked(true);
        post(PTLNote::TLPTLMouseUpNotification, std::any(this),
             {{PTLNote::kMouseXRatioKey, 0.0}, {PTLNote::kMouseYRatioKey, 0.0}});
        sidebysideButton_->setToolTip(localized("TLK_OPT_DISABLE_PRESENTATION_MODE"));
        s.fullScreenSetPresentation(true);
        flag = QStringLiteral("true");
    }
    post(PTLNote::UPDATE_PRESENTATIONSMODE_STATE, std::any(int(sideBySideEnable_)));
    post(PTLNote::REMOVE_BLACK_SCREEN_RQ, std::any(flag));
    s.setSupportCallWithPresentationMode(sideBySideEnable_);
}

void PTLWindowController::openToolBarBox() {
    toolBarToggle_ = !toolBarToggle_;
    if (toolBarToggle_ && isSupportAddThisApp_) {
        ptlWindowHost().postRequestMessageOpeningApp();
    }
    if (!toolBox_) {
        toolBox_ = new NewToolBoxView;
        toolBox_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        toolBox_->setToolBoxViewDelegate(this);
    }
    if (!toolBarToggle_) {
        toolBox_->hide();
        if (transparencyView_) {
            transparencyView_->hide();
        }
        return;
    }
    // Scaled with the skin, never above the design size.
    toolBox_->updateRatioWhenResize(skin_->ratios().ratio);
    if (skin_->isSupportSideBySide()) {
        toolBox_->updateWhenResize();
    } else {
        toolBox_->updateWhenResizeNotSupportSideBySide();
    }
    toolBox_->alwaysOnTopView()->setIsSelected(alwaysOnTop_);
    toolBox_->rotateScreenView()->setIsSelected(currentRotateDegree_ == 0);
    toolBox_->sideBySideView()->setIsSelected(sideBySideEnable_);
    const bool connected = state_ == PTLWindowStateConnected;
    for (int t :
         {int(ItemToolBoxView::Rotate), int(ItemToolBoxView::Capture), int(ItemToolBoxView::SideBySide)}) {
        toolBox_->item(t)->setViewState(connected ? ItemToolBoxView::Normal : ItemToolBoxView::Disabled);
    }
    // Drops from the tool-bar button, its right edge on the button's.
    QToolButton* b = skin_->toolBarButton();
    const QPoint below = b->mapToGlobal(QPoint(b->width(), b->height()));
    toolBox_->move(below.x() - toolBox_->width(), below.y());
    toolBox_->show();
    toolBox_->raise();
}

void PTLWindowController::toggleTransparencyView() {
    if (!transparencyView_) {
        transparencyView_ = new WinTransparencyView(window_.get(), settings());
        transparencyView_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }
    if (transparencyView_->isVisible()) {
        transparencyView_->hide();
        return;
    }
    transparencyView_->initSliderView(std::min(1.0, skin_->ratios().ratio));
    if (toolBox_) {
        const QRect item = toolBox_->windowTransparency()->geometry();
        transparencyView_->move(toolBox_->mapToGlobal(QPoint(toolBox_->width(), item.top())));
    }
    transparencyView_->show();
    transparencyView_->raise();
}

void PTLWindowController::handleMouseUpEvent(ItemToolBoxView* item, int viewType) {
    switch (viewType) {
        case ItemToolBoxView::AlwaysOnTop:
            changeSkinAlwaysOnTopState(!alwaysOnTop_);
            item->setIsSelected(alwaysOnTop_);
            return;  // the box stays open: the item shows the new state
        case ItemToolBoxView::WindowTransparency:
            toggleTransparencyView();
            return;
        case ItemToolBoxView::Rotate:
            rotateSkinWindow();
            break;
        case ItemToolBoxView::Capture:
            didClickCaptureButton();
            break;
        case ItemToolBoxView::SideBySide:
            didClickSideBySideButton();
            break;
        default:
            return;
    }
    if (toolBarToggle_) {
        openToolBarBox();  // a command closes the box
    }
}

void PTLWindowController::willCloseQuickInputIfExist() {
    if (quickInputWindow_ && quickInputWindow_->isOpen()) {
        quickInputWindow_->close();
    }
    quickInputWindow_.reset();
}

void PTLWindowController::didClickQuickInputBtn() {
    if (quickInputWindow_ && quickInputWindow_->isOpen()) {
        quickInputWindow_->close();
        quickInputWindow_.reset();
        return;
    }
    quickInputWindow_ = std::make_unique<QuickInputWindowController>();
    connect(quickInputWindow_.get(), &QuickInputWindowController::closed, this, [this] {
        // The close button: the window is forgotten once its click has been handled.
        QTimer::singleShot(0, this, [this] {
            if (quickInputWindow_ && !quickInputWindow_->isOpen()) {
                quickInputWindow_.reset();
            }
        });
    });
    quickInputWindow_->setIsOpen(true);
    QWidget* q = quickInputWindow_->window();
    const double ph = primaryHeight();
    const QRect skinGlobal(skin_->mapToGlobal(QPoint(0, 0)), skin_->size());
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPointF originBL =
        ptlgeom::quickInputOrigin(ptlgeom::flip(QRectF(skinGlobal), ph), QSizeF(q->size()),
                                  screen ? screen->geometry().width() : 0, currentRotateDegree_ == 1);
    // The origin is the window's lower-left corner measured from the bottom. Beside a window
    // near a screen edge it can fall off the screen; it opens inside its screen's visible area.
    const QRectF beside(QPointF(originBL.x(), ph - originBL.y() - q->height()), QSizeF(q->size()));
    QScreen* at = QGuiApplication::screenAt(skinGlobal.center());
    if (at == nullptr) {
        at = screen;
    }
    const QRectF placed = at ? ptlgeom::keepInside(beside, QRectF(at->availableGeometry())) : beside;
    q->move(placed.topLeft().toPoint());
    quickInputWindow_->showWindow();
}

void PTLWindowController::minimizeSkinWindow() {
    willCloseQuickInputIfExist();
    window_->showMinimized();
}

void PTLWindowController::maximizeSkinWindow() {
    willCloseQuickInputIfExist();
    window_->hide();
    ptlWindowHost().fullScreenShowWindow();
    skin_->updateTipView();
    if (PTLFullScreenWindowController::hasInstance()) {
        PTLFullScreenWindowController::sharedInstance().backgroundView()->update();
    }
}

void PTLWindowController::postSideKey(int key, bool down) {
    static const QString* names[2][3][2] = {
        {{&PTLNote::TLPTLMenuButtonDownNotification, &PTLNote::TLPTLMenuButtonUpNotification},
         {&PTLNote::TLPTLHomeButtonDownNotification, &PTLNote::TLPTLHomeButtonUpNotification},
         {&PTLNote::TLPTLBackButtonDownNotification, &PTLNote::TLPTLBackButtonUpNotification}},
        {{&PTLNote::MENU_BUTTON_DOWN_NEWPTL, &PTLNote::MENU_BUTTON_UP_NEWPTL},
         {&PTLNote::HOME_BUTTON_DOWN_NEWPTL, &PTLNote::HOME_BUTTON_UP_NEWPTL},
         {&PTLNote::BACK_BUTTON_DOWN_NEWPTL, &PTLNote::BACK_BUTTON_UP_NEWPTL}}};
    const auto info = ptlWindowHost().mConnectionInfo();
    const int type = info ? info->ptlType : (connectionInfo_ ? connectionInfo_->ptlType : 0);
    if (type != 1 && type != 2) {
        return;
    }
    post(*names[type - 1][key][down ? 0 : 1]);
}

void PTLWindowController::updateToolItemsWithSourceWorkingSate(bool phoneInUse) {
    auto& s = ptlWindowHost();
    if (phoneInUse) {
        s.shouldDisableRotateMenuItem(true);
        s.fullScreenSetButtonsEnabled(false);
    } else {
        s.shouldDisableRotateMenuItem(isAutoRotating_);
        s.fullScreenSetButtonsEnabled(true);
    }
}

void PTLWindowController::changePTLViewStateOncalling() {
    const bool offHook = ptlWindowHost().isOffHooked();
    skin_->sourceWorkingView()->setLabel(localized(offHook ? "TLK_CURRENTLY_IN_CALL" : "TLK_CLICK_TO_USE"));
    skin_->sourceWorkingView()->update();
    for (QToolButton* b : {captureButton_, modeButton_, sidebysideButton_}) {
        b->setEnabled(!offHook);
    }
}

void PTLWindowController::setToolBarSwitchModeToolTip() {
    const QString mode = localized("TLK_KEYBOARD_SHARING_MODE");
    const QString shortcut = ptlWindowHost().currentShortCutString();
    modeButton_->setToolTip(shortcut.isEmpty() ? mode : QStringLiteral("%1 (%2)").arg(mode, shortcut));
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

// ---- Sizing and placement ----

double PTLWindowController::titlebarHeight() const {
    return window_->frameGeometry().height() - window_->geometry().height();
}

double PTLWindowController::getUIRatio() const {
    QScreen* s = screenOf(window_.get());
    return ptlgeom::uiRatio(window_->frameGeometry().width(), s->availableGeometry().width());
}

void PTLWindowController::initializeWindowSize() {
    QScreen* screen = screenOf(window_.get());
    isScreenChanged_ = false;
    lastScreenResolution_ = screen->geometry().size();
    QScreen* primary = QGuiApplication::primaryScreen();
    const QSizeF minimum = ptlgeom::minimumSize(primary->availableGeometry().width());
    minSize_ = minimum.toSize();
    const QVariant saved = settings().value(QStringLiteral("VynDeskWindow"));
    if (saved.isValid() && saved.toRect().isValid()) {
        window_->setGeometry(saved.toRect());
        applySizeHints();
        return;
    }
    const QRectF visible = primary->availableGeometry();
    const QSizeF content = ptlgeom::defaultContentSize(visible);
    const QMargins chrome = skin_->chromeMargins();
    const int menu = menuBar_ ? menuBar_->sizeHint().height() : 0;
    const QSize size(int(std::lround(content.width())) + chrome.left() + chrome.right(),
                     int(std::lround(content.height())) + chrome.top() + chrome.bottom() + menu);
    const QPoint origin(int(std::lround(visible.x() + (visible.width() - content.width()) / 2)),
                        int(std::lround(visible.y() + (visible.height() - content.height()) / 2)));
    window_->setGeometry(QRect(origin, size));
    applySizeHints();
}

void PTLWindowController::applySizeHints() {
    if (!window_->testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) {
        return;
    }
    Display* display = x11->display();
    const QMargins chrome = skin_->chromeMargins();
    const int menu = menuBar_ ? menuBar_->height() : 0;
    XSizeHints* hints = XAllocSizeHints();
    long supplied = 0;
    XGetWMNormalHints(display, window_->winId(), hints, &supplied);
    hints->flags |= PAspect | PBaseSize | PMinSize;
    // The aspect applies to the size beyond the base: the screen area stays 16:9 (9:16 turned).
    hints->base_width = chrome.left() + chrome.right();
    hints->base_height = chrome.top() + chrome.bottom() + menu;
    const bool turned = currentRotateDegree_ == 0;
    hints->min_aspect.x = hints->max_aspect.x = turned ? 9 : 16;
    hints->min_aspect.y = hints->max_aspect.y = turned ? 16 : 9;
    hints->min_width = std::max(minSize_.width(), hints->base_width + 16);
    hints->min_height = std::max(minSize_.height(), hints->base_height + 9);
    XSetWMNormalHints(display, window_->winId(), hints);
    XFree(hints);
    XFlush(display);
}

void PTLWindowController::windowDidChangeScreen() {
    QScreen* screen = screenOf(window_.get());
    if (isScreenChanged_) {
        isScreenChanged_ = false;
        lastScreenResolution_ = screen->geometry().size();
        minSize_ = ptlgeom::minimumSize(screen->availableGeometry().width()).toSize();
        applySizeHints();
        return;
    }
    if (screen->geometry().size() == lastScreenResolution_) {
        return;
    }
    lastScreenResolution_ = screen->geometry().size();
    const double ph = primaryHeight();
    const ptlgeom::ScreenChange change = ptlgeom::screenChanged(
        ptlgeom::flip(QRectF(window_->frameGeometry()), ph), ptlgeom::flip(QRectF(screen->geometry()), ph),
        ptlgeom::flip(QRectF(screen->availableGeometry()), ph), titlebarHeight());
    minSize_ = change.minSize.toSize();
    if (change.resized) {
        const QRectF frame = ptlgeom::flip(change.frame, ph);
        const QMargins chrome = skin_->chromeMargins();
        window_->setGeometry(
            QRect(frame.topLeft().toPoint() + QPoint(0, int(titlebarHeight())),
                  QSize(int(frame.width()) + chrome.left() + chrome.right(),
                        int(frame.height() - titlebarHeight()) + chrome.top() + chrome.bottom())));
    }
    applySizeHints();
}

void PTLWindowController::windowDidExitFullScreen(double menuBarHeight) {
    QScreen* screen = screenOf(window_.get());
    const double ph = primaryHeight();
    const QRectF f = ptlgeom::afterFullScreenExit(ptlgeom::flip(QRectF(window_->frameGeometry()), ph),
                                                  screen->geometry().height(), menuBarHeight);
    window_->move(ptlgeom::flip(f, ph).topLeft().toPoint());
}

void PTLWindowController::windowDidResize() {
    if (!isDidLoad_) {
        return;
    }
    if (window_->isVisible()) {
        saveWindowFrame();
    }
    skin_->updateComponentsFrame(true);
    skin_->connectingView()->updateSize();
    skin_->pauseView()->updateSize();
    skin_->noUsbDisconnectedView()->updateSize();
}

// ---- Rotation ----

void PTLWindowController::rotateSkinWindow() {
    if (currentRotateDegree_ == 0) {
        sendRotateNotificationWithDegree(1);
        startRotateTo(1);
    } else {
        sendRotateNotificationWithDegree(0);
        startRotateTo(0);
        isAutoRotate_ = false;
    }
}

void PTLWindowController::sendRotateNotificationWithDegree(int degree) {
    post(PTLNote::TLPTLDeviceRotateEventNotification, std::any(degree));
}

void PTLWindowController::ptlAutoRotation(bool isHorizontal) {
    if (state_ == PTLWindowStateDisconnected || state_ == PTLWindowStateSourceWorking) {
        VYN_LOG("ptlAutoRotation ignored in %s", stateName(state_));
        return;
    }
    if (!isEnableAutoRoating_ || (connectionInfo_ && connectionInfo_->isTabletMode)) {
        return;
    }
    auto& s = ptlWindowHost();
    if (isHorizontal && currentRotateDegree_ == 0) {
        if (s.fullScreenIsKeyWindow()) {
            s.fullScreenRotateWhenAuto(false);
        }
        startRotateTo(1);
        isAutoRotate_ = true;
        isAutoRotating_ = true;
        s.shouldDisableRotateMenuItem(true);
    } else if (!isHorizontal && currentRotateDegree_ == 1 && state_ == PTLWindowStateConnected &&
               isAutoRotate_) {
        if (s.fullScreenIsKeyWindow()) {
            s.fullScreenRotateWhenAuto(true);
        }
        startRotateTo(0);
        isAutoRotate_ = false;
        isAutoRotating_ = false;
        s.shouldDisableRotateMenuItem(false);
    }
}

void PTLWindowController::startRotateTo(int degree) {
    if (degree == 3) {
        degree = 1;
    }
    if (rotationRunning_) {
        // One run at a time: the request waits for the running animation to end.
        pendingRotation_ = degree;
        return;
    }
    if (degree == currentRotateDegree_) {
        return;
    }
    currentRotateDegree_ = degree;
    settings().setValue(QStringLiteral("windowRotateDegree"), degree);
    skin_->sideMenuContainer()->hide();
    rotationRunning_ = true;
    QTimer::singleShot(rotationDelayMs_, this, &PTLWindowController::rotateAfterDelay);
}

QRect PTLWindowController::contentFrameFor(const QSizeF& screenArea, const QPointF& centre) const {
    // The chrome after the turn (the other skin's margins), with the screen area turned.
    const QMargins chrome = skin_->chromeMargins();
    const int menu = menuBar_ ? menuBar_->height() : 0;
    const QSize size(int(std::lround(screenArea.width())) + chrome.left() + chrome.right(),
                     int(std::lround(screenArea.height())) + chrome.top() + chrome.bottom() + menu);
    return QRect(int(std::lround(centre.x() - size.width() / 2.0)),
                 int(std::lround(centre.y() - size.height() / 2.0)), size.width(), size.height());
}

void PTLWindowController::rotateAfterDelay() {
    const bool turnedAfter = currentRotateDegree_ == 0;
    // The screen area as it is now, turned.
    const QMargins chromeNow = skin_->chromeMargins();
    const QRect geometry = window_->geometry();
    const QSizeF area(
        geometry.width() - chromeNow.left() - chromeNow.right(),
        geometry.height() - chromeNow.top() - chromeNow.bottom() - (menuBar_ ? menuBar_->height() : 0));
    const bool turnedBefore = skin_->rotated();
    skin_->setRotated(turnedAfter);
    QRect target = contentFrameFor(area.transposed(), QRectF(geometry).center());
    skin_->setRotated(turnedBefore);
    // Kept on its screen, shrunk to the visible height with its shape kept.
    const double ph = primaryHeight();
    QRect visible = ptlWindowHost().recentlyScreenVisibleFrame();
    if (visible.isEmpty()) {
        visible = screenOf(window_.get())->availableGeometry();
    }
    const double tb = titlebarHeight();
    QRectF frameBL = ptlgeom::flip(QRectF(target.adjusted(0, -int(tb), 0, 0)), ph);
    const QRectF fitted = ptlgeom::properFrame(
        frameBL, ptlgeom::flip(QRectF(visible), ph),
        [ph](const QPointF& c) {
            QScreen* s = QGuiApplication::screenAt(ptlgeom::flip(c, ph).toPoint());
            if (!s) {
                s = QGuiApplication::screens().last();
            }
            return ptlgeom::flip(QRectF(s->availableGeometry()), ph);
        },
        skin_->viewRatio(), currentRotateDegree_ == 1);
    const QRectF fittedTL = ptlgeom::flip(fitted, ph);
    targetRect_ =
        QRect(int(fittedTL.x()), int(fittedTL.y() + tb), int(fittedTL.width()), int(fittedTL.height() - tb));

    if (!window_->isVisible()) {
        // Turned out of sight (the full-screen mode turns it with its own): no animation.
        skin_->hide();
        skin_->willAnimateRotation();
        didSkinViewRotate();
        rotationRunning_ = false;
        emit rotationFinished(currentRotateDegree_);
        if (pendingRotation_) {
            const int next = *pendingRotation_;
            pendingRotation_.reset();
            startRotateTo(next);
        }
        return;
    }
    const QImage snapshot = window_->grab().toImage();
    const double angle = currentRotateDegree_ == 1 ? 90.0 : -90.0;
    // The animation outlives a controller released while it runs (the application quits, or the
    // phone goes, in the middle of a turn): its steps then have no window left to turn.
    QPointer<PTLWindowController> self(this);
    PTLRotateWindowController::sharedInstance().startWithImage(
        snapshot, angle, window_->frameGeometry(), targetRect_.adjusted(0, -int(tb), 0, 0),
        [this, self] {
            if (!self) {
                return;
            }
            skin_->hide();
            skin_->willAnimateRotation();
        },
        [this, self] {
            if (self) {
                didSkinViewRotate();
            }
        },
        [this, self] {
            if (!self) {
                return;
            }
            rotationRunning_ = false;
            emit rotationFinished(currentRotateDegree_);
            if (pendingRotation_) {
                const int next = *pendingRotation_;
                pendingRotation_.reset();
                startRotateTo(next);
            }
        });
}

void PTLWindowController::didSkinViewRotate() {
    const bool landscape = currentRotateDegree_ == 1;
    skin_->setRotated(!landscape);
    window_->setGeometry(targetRect_);
    rotateButton_->setToolTip(localized("TLK_SIDEMENU_ROTATION"));
    skin_->sideMenuContainer()->show();
    skin_->toolBarButton()->setVisible(state_ != PTLWindowStateSourceWorking && !skin_->connectingShown());
    skin_->show();
    skin_->didAnimateRotation();
    updateWindowSizeToContentSize();
    int value = currentRotateDegree_;
    if (connectionInfo_ && connectionInfo_->isTabletMode &&
        connectionInfo_->orientationType == QLatin1String("H")) {
        value = 1 - value;
    }
    post(PTLNote::WindowRotation_Notification, std::any(value));
    ptlWindowHost().fullScreenDidRotate();
}

void PTLWindowController::updateWindowSizeToContentSize() {
    applySizeHints();
    settings().setValue(ptlWindowHost().isTabletMode() ? QStringLiteral("LoomWirePTLWindowTablet")
                                                       : QStringLiteral("LoomWirePTLWindow"),
                        window_->geometry());
}
