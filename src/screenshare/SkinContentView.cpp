#include "screenshare/SkinContentView.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "foundation/Bundle.h"
#include "foundation/Localized.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/MouseCursorHelper.h"
#include "screenshare/PTLClock.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/PTLWindowNotifications.h"
#include "screenshare/SkinOverlays.h"
#include "screenshare/TipFileTranferView.h"
#include "screenshare/TurnableGLView.h"
#include "stream/PTLViewController.h"
#include "stream/StreamRecords.h"
#include "stream/render/PTLGLView.h"
#include "stream/session/StreamMediaSession.h"
#include "stream/session/StreamRequestHandler.h"

namespace {

const QColor kSurround(24, 25, 29);

// The tap-start hint shows only for phones whose platform version is a number above 9.
bool tapStartWanted(const std::optional<QString>& version) {
    if (!version) {
        VYN_LOG("Not found platformVersion");
        return false;
    }
    for (QChar c : *version) {
        if (!c.isDigit()) {
            VYN_LOG("Found invalid platformVersion");
            return false;
        }
    }
    return version->toLongLong() > 9;
}

}  // namespace

SkinContentView::SkinContentView(PTLWindowController* owner, QWidget* parent)
    : QWidget(parent), owner_(owner) {
    setObjectName(QStringLiteral("SkinContentView"));
    setMouseTracking(true);
    ptlView_ = new TurnableGLView(this);
    ptlView_->setObjectName(QStringLiteral("ptlView"));
    mouseCapturingView_ = new MouseCapturingView(this);
    mouseCapturingView_->setObjectName(QStringLiteral("mouseCapturingView"));
    mouseCapturingView_->setHost(this);
    connectingView_ = new TLConnectingView(this);
    connectingView_->hide();
    pauseView_ = new PauseResumeView(this, this);
    noUsbView_ = new NoUsbDisconnectedView(this);
    noUsbView_->hide();
    sourceWorkingView_ = new SourceWorkingView(this);
    sourceWorkingView_->hide();
    tipView_ = new TipFileTranferView(this);

    strip_ = new QWidget(this);
    strip_->setObjectName(QStringLiteral("sideMenuContainer"));
    auto* column = new QVBoxLayout(strip_);
    column->setContentsMargins(4, 6, 4, 6);
    column->setSpacing(4);
    toolbarBox_ = new QWidget(strip_);
    auto* toolbarColumn = new QVBoxLayout(toolbarBox_);
    toolbarColumn->setContentsMargins(0, 0, 0, 0);
    toolbarColumn->setSpacing(4);
    column->addWidget(toolbarBox_);
    column->addStretch(1);
    toolBarButton_ = makeButton(QStringLiteral("⋯"), localized("TLK_SIDEMENU_OPTION"));
    minimizeButton_ = makeButton(QStringLiteral("–"), localized("TLK_BUTTON_MINIMIZE"));
    maximizeButton_ = makeButton(QStringLiteral("□"), localized("TLK_MAXIMIZE"));
    closeButton_ = makeButton(QStringLiteral("×"), localized("TLK_BUTTON_CLOSE"));
    menuButton_ = makeButton(QStringLiteral("≡"), QString());
    homeButton_ = makeButton(QStringLiteral("○"), localized("TLK_SETTING_HOME"));
    backButton_ = makeButton(QStringLiteral("‹"), localized("TLK_SETTING_BACK"));
    for (QToolButton* b : {toolBarButton_, minimizeButton_, maximizeButton_, closeButton_, menuButton_,
                           homeButton_, backButton_}) {
        column->addWidget(b);
    }

    // The stream's drawing side lives as long as the window's content.
    viewController_ = std::make_unique<PTLViewController>();
    presenter_ = std::make_unique<VideoFramePresenter>(ptlView_, this);
    media_ = std::make_unique<StreamMediaSession>(presenter_.get());
    StreamRequestHandler::RequestTargets parts;
    parts.controller = viewController_.get();
    parts.media = media_.get();
    parts.presenter = presenter_.get();
    parts.protocolKind = [this] { return ptlType() == 2 ? 2 : 1; };
    parts.isVerticalDisplay = [this] { return owner_ ? owner_->isVerticalDisplay() : true; };
    requestHandler_ = std::make_unique<StreamRequestHandler>(parts);

    // Set-up as the window loads.
    isScreenRendered_ = isVynScreenFound_ = isVynStarted_ = false;
    typeTip_ = 1;
    isShowTip_ = false;
    tipView_->hide();
    registerNotifications();
    ptlWindowHost().changeModeToOpenGL();
    if (const auto info = ptlWindowHost().mConnectionInfo()) {
        isSupportSideBySide_ = info->isSupportSymmetric;
    }
    shouldShowPauseView_ = false;
    pauseView_->hide();
    layoutStrip();
}

SkinContentView::~SkinContentView() {
    observers_.clear();
    stopTimer();
    // The decoder and the stream threads stop before the view they draw into goes.
    requestHandler_.reset();
    if (media_) {
        media_->stop();
    }
    media_.reset();
    presenter_.reset();
    viewController_.reset();
}

QToolButton* SkinContentView::makeButton(const QString& text, const QString& tip) {
    auto* b = new QToolButton(strip_);
    b->setText(text);
    b->setToolTip(tip);
    b->setFixedSize(kStripWidth - 8, 28);
    b->setAutoRaise(true);
    b->setStyleSheet(QStringLiteral("QToolButton { color: white; font-size: 16px; }"));
    return b;
}

void SkinContentView::registerNotifications() {
    observers_.clear();
    observers_.add(PTLNote::Status_Notification, [this](const Notification& n) {
        if (auto status = n.objectAs<Rtsp_Status>()) {
            didFirstFrameArrived(status->status);
        }
    });
    observers_.add(PTLNote::Hide_Connecting_window, [this](const Notification&) { hideConnectingWindow(); });
    observers_.add(PTLNote::STOP_ANIMATE, [this](const Notification&) { update(); });
    observers_.add(PTLNote::Start_Vyn_Buffer, [this](const Notification& n) {
        gotStartStreaming(n.userInfo.value(QStringLiteral("desktopMode")).toInt());
    });
}

// ---- Skin profiles ----

void SkinContentView::loadSkinProfileWithModelName(const QString& name) {
    if (!documentLoaded_ && !document_) {
        document_ = skinprofile::loadBundleSkinProfile();
    }
    documentLoaded_ = true;
    if (!document_) {
        return;
    }
    if (auto skin = skinprofile::findSkin(*document_, name)) {
        descapeSkinProfile_ = std::move(skin);
        inUseLandscape_ = false;
    }
}

void SkinContentView::loadCorrespondingRotateSkinProfileWithModelName(const QString& name) {
    if (!document_) {
        return;
    }
    if (auto skin = skinprofile::findSkin(*document_, name + QStringLiteral("_Land"))) {
        rotateSkinProfile_ = std::move(skin);
    }
}

void SkinContentView::applyProfileGeometry(const QVariantMap& profile) {
    const skinprofile::SkinGeometry g = skinprofile::geometryOf(profile);
    // The design size and limits come from the skin, so the layout ratios have a size to divide
    // by; a skin without them keeps the earlier values (and the ratios guard against zero).
    if (!g.designSize.isEmpty()) {
        initSize_ = g.designSize;
    }
    if (!g.minSize.isEmpty()) {
        minSize_ = g.minSize;
    }
    if (!g.maxSize.isEmpty()) {
        maxSize_ = g.maxSize;
    }
    viewRatio_ = g.viewRatio;
    const QImage image = Bundle::mainBundleEx().imageNamed(g.image);
    imageWidth_ = image.width();
    imageHeight_ = image.height() * (skinSizeRatio_ != 0 ? skinSizeRatio_ : 1.0);
}

void SkinContentView::setSkinWithModelName(const QString& name) {
    loadSkinProfileWithModelName(name);
    loadCorrespondingRotateSkinProfileWithModelName(name);
    if (skinProfile()) {
        applyProfileGeometry(*skinProfile());
        updateComponentsFrame(false);
    }
    menuButton_->setToolTip(owner_ && owner_->hasHardwareMenuKey() ? localized("TLK_MENU")
                                                                   : localized("TLK_RECENT_APPS"));
}

void SkinContentView::setSkinProfile(bool landscape) {
    inUseLandscape_ = landscape;
    if (skinProfile()) {
        applyProfileGeometry(*skinProfile());
    }
}

double SkinContentView::skinSizeRatio() {
    if (skinSizeRatio_ == 0) {
        skinSizeRatio_ = 0.9;
        imageHeight_ *= 0.9;
    }
    return skinSizeRatio_;
}

ptlgeom::SkinRatios SkinContentView::ratios() {
    return ptlgeom::skinRatios(logicalScreenSize(), initSize_, skinSizeRatio());
}

skinprofile::SkinGeometry SkinContentView::displayGeometry() const {
    // The frame drawn matches the shape on screen: the portrait skin while turned.
    const auto& wanted = rotated_ ? descapeSkinProfile_ : rotateSkinProfile_;
    const auto& other = rotated_ ? rotateSkinProfile_ : descapeSkinProfile_;
    if (wanted) {
        return skinprofile::geometryOf(*wanted);
    }
    if (other) {
        return skinprofile::geometryOf(*other);
    }
    return {};
}

// ---- Layout ----

QMargins SkinContentView::chromeMargins() {
    const skinprofile::SkinGeometry g = displayGeometry();
    const double s = skinSizeRatio();
    return QMargins(int(std::lround(g.left * s)), int(std::lround(g.top * s)),
                    int(std::lround(g.right * s)) + kStripWidth, int(std::lround(g.bottom * s)));
}

QSizeF SkinContentView::logicalScreenSize() const {
    const QRect area = rect().marginsRemoved(const_cast<SkinContentView*>(this)->chromeMargins());
    const QSizeF s(std::max(0, area.width()), std::max(0, area.height()));
    return rotated_ ? s.transposed() : s;
}

QRectF SkinContentView::toDisplay(const QRectF& bl) const {
    const QSizeF logical = logicalScreenSize();
    const QRectF r = ptlgeom::flip(bl, logical.height());
    const QMargins m = const_cast<SkinContentView*>(this)->chromeMargins();
    QRectF d = r;
    if (rotated_) {
        // Turned a quarter clockwise: the logical top-left corner sits at the top right.
        d = QRectF(logical.height() - r.y() - r.height(), r.x(), r.height(), r.width());
    }
    return d.translated(m.left(), m.top());
}

QRect SkinContentView::videoRectDisplay() const {
    return toDisplay(videoLogical_).toRect();
}

void SkinContentView::updateComponentsFrame(bool resizing) {
    if (ptlWindowHost().fullScreenActiveAndVisible()) {
        VYN_LOG("fullscreen mode - already activated Fullscreen Window(resizing:%d).", int(resizing));
        return;
    }
    updatePTLView();
}

void SkinContentView::updatePTLView() {
    const QSizeF logical = logicalScreenSize();
    const QMargins m = chromeMargins();
    const QRect area = rect().marginsRemoved(m);
    connectingView_->setGeometry(area);
    connectingView_->setPTLDrawRect(
        ptlgeom::connectingDrawRect(logical.width(), logical.height(), rotated_, ratios()));
    connectingView_->closeButton()->hide();
    connectingView_->closeButtonWhenRotate()->hide();
    const QRectF before = videoLogical_;
    videoLogical_ = ptlgeom::videoRect(logical.width(), logical.height());
    const QRect display = videoRectDisplay();
    ptlView_->setGeometry(display);
    mouseCapturingView_->setGeometry(display);
    tipView_->setGeometry(display);
    for (QWidget* overlay : {static_cast<QWidget*>(noUsbView_), static_cast<QWidget*>(sourceWorkingView_)}) {
        overlay->setGeometry(display);
    }
    if (shouldShowPauseView_) {
        pauseView_->setGeometry(area);
    }
    VYN_LOG("updatePTLView: (%.0f, %.0f, %.0f, %.0f) -> (%.0f, %.0f, %.0f, %.0f)", before.x(), before.y(),
            before.width(), before.height(), videoLogical_.x(), videoLogical_.y(), videoLogical_.width(),
            videoLogical_.height());
    layoutStrip();
    update();
}

void SkinContentView::layoutStrip() {
    strip_->setGeometry(width() - kStripWidth, 0, kStripWidth, height());
    strip_->raise();
}

void SkinContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateComponentsFrame(true);
}

void SkinContentView::willAnimateRotation() {
    connectingView_->stopCycling();
}

void SkinContentView::setRotated(bool turned) {
    rotated_ = turned;
    for (TurnableOverlay* o :
         {static_cast<TurnableOverlay*>(connectingView_), static_cast<TurnableOverlay*>(pauseView_),
          static_cast<TurnableOverlay*>(sourceWorkingView_), static_cast<TurnableOverlay*>(noUsbView_)}) {
        o->setTurned(turned);
    }
    ptlView_->setTurned(turned);
}

void SkinContentView::didAnimateRotation() {
    setSkinProfile(rotated_);
    connectingView_->setLoadingContainerTurned(rotated_);
    sourceWorkingView_->setTurned(rotated_);
    updatePTLView();
    if (!connectingView_->isHidden()) {
        QTimer::singleShot(100, this, [this] { startConnectingAnimationAfterDelay(); });
    }
}

void SkinContentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Only the frame round the screen area shows: the video view covers the rest.
    const QRect area = rect().marginsRemoved(chromeMargins());
    p.setClipRegion(QRegion(rect()).subtracted(QRegion(videoRectDisplay())));
    p.fillRect(rect(), kSurround);
    const skinprofile::SkinGeometry g = displayGeometry();
    const QImage image = Bundle::mainBundleEx().imageNamed(g.image);
    if (!image.isNull() && area.width() > 0 && area.height() > 0) {
        // The skin's screen hole is laid over the screen area; the frame falls in the margins.
        const double holeW = image.width() - g.left - g.right;
        const double holeH = image.height() - g.top - g.bottom;
        if (holeW > 0 && holeH > 0) {
            const double sx = area.width() / holeW, sy = area.height() / holeH;
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(area.x() - g.left * sx, area.y() - g.top * sy, image.width() * sx,
                               image.height() * sy),
                        image);
        }
    }
    p.fillRect(QRect(width() - kStripWidth, 0, kStripWidth, height()), QColor(44, 46, 52));
}

// ---- Overlays ----

void SkinContentView::ptlViewBringSubviewToFront(Front v) {
    const int state = owner_ ? owner_->state() : 0;
    if (state != 3) {
        ptlView_->show();
    }
    noUsbView_->hide();
    sourceWorkingView_->hide();
    const QRect display = videoRectDisplay();
    switch (v) {
        case Front::Mirror:
            mouseCapturingView_->setGeometry(display);
            mouseCapturingView_->setDisableMode(false);
            mouseCapturingView_->show();
            mouseCapturingView_->raise();
            break;
        case Front::NoUsb:
            noUsbView_->setGeometry(display);
            noUsbView_->show();
            noUsbView_->raise();
            break;
        case Front::Connecting:
            if (state != 3) {
                startConnectingAnimation();
            }
            break;
        case Front::SourceWorking:
            break;
    }
    // Overlays the user is looking at stay above the surface.
    if (shouldShowPauseView_) {
        pauseView_->raise();
    }
    if (isShowTip_) {
        tipView_->raise();
    }
    strip_->raise();
}

bool SkinContentView::connectingShown() const {
    return !connectingView_->isHidden();
}

void SkinContentView::startConnectingAnimation() {
    isVynStarted_ = false;
    mouseCapturingView_->setDisableMode(false);
    connectingView_->setTapStartVisible(tapStartWanted(ptlWindowHost().devicePlatformVersion()));
    connectingView_->setGeometry(rect().marginsRemoved(chromeMargins()));
    connectingView_->show();
    connectingView_->raise();
    strip_->raise();
    QTimer::singleShot(100, this, [this] { startConnectingAnimationAfterDelay(); });
    hiddenButtonWhenConnecting();
}

void SkinContentView::startConnectingAnimationAfterDelay() {
    connectingView_->stopCycling();
    connectingView_->setLoadingTextShadow(true);
    connectingView_->startCycling();
}

void SkinContentView::didFirstFrameArrived(int status) {
    if (status != 2) {
        return;
    }
    isScreenRendered_ = true;
    bufferStatus_ = true;
    ptlWindowHost().setBufferStatus(true);
}

void SkinContentView::gotStartStreaming(int desktopMode) {
    if (desktopMode == 4) {
        isVynScreenFound_ = true;
        if (!isVynStarted_) {
            infoStatus_ = true;
            ptlWindowHost().setInfoStatus(true);
            isVynStarted_ = true;
            if (ptlWindowHost().checkVXHExecutionCount()) {
                NotificationCenter::defaultCenter().post(PTLNote::smartTipForAutoStart);
            }
        }
        return;
    }
    if (desktopMode == 1 || desktopMode == 2) {
        isVynStarted_ = false;
        auto& s = ptlWindowHost();
        s.enableScreenSaver();
        s.setIsVynShowing(false);
        s.setMainState(3);
        s.changeTrayIconNormal();
        NotificationCenter::defaultCenter().post(PTLNote::dockerIconActionStatus);
        PTLWindowController::settings().setValue(QStringLiteral("IS_DOCK_VIEW_HIDE"), 1);
        if (window()) {
            window()->hide();
        }
        // On the clock that the status item's Open measures its wait against.
        s.setStartCloseTime(PTLClock::system().now());
    }
}

bool SkinContentView::takeInfoAndBufferStatus() {
    if (infoStatus_ && bufferStatus_) {
        infoStatus_ = bufferStatus_ = false;
        return true;
    }
    return false;
}

bool SkinContentView::isMinimized() const {
    return ptlWindowHost().isMinimized();
}

int SkinContentView::ptlType() const {
    if (owner_ && owner_->connectionInfo()) {
        return owner_->connectionInfo()->ptlType;
    }
    return 0;
}

void SkinContentView::hideConnectingWindow() {
    QMetaObject::invokeMethod(
        this, [this] { callStopConnectingAnimation(); }, Qt::QueuedConnection);
}

void SkinContentView::callStopConnectingAnimation() {
    auto& s = ptlWindowHost();
    s.setIsVynShowing(true);
    s.setConnectionStatus(1);
    if (!s.isMinimized()) {
        s.disableScreenSaver();
    }
    stopConnectingAnimation();
    updateComponentsFrame(false);
    mouseCapturingView_->startCapturingMouse();
    if (window() && window()->frameGeometry().contains(QCursor::pos())) {
        mouseCapturingView_->setCursor(MouseCursorHelper::createCursorWithType(1000));
    }
}

void SkinContentView::stopConnectingAnimation() {
    connectingView_->stopCycling();
    QMetaObject::invokeMethod(
        this,
        [this] {
            connectingView_->hide();
            // A pause asked for while connecting shows now, unless a resume came first.
            if (pausePending_) {
                pausePending_ = false;
                showPauseView();
            }
            emit connectingEnded();
        },
        Qt::QueuedConnection);
    NotificationCenter::defaultCenter().post(PTLNote::StartShowingVyn);
    showButtonWhenConnected();
}

void SkinContentView::hiddenButtonWhenConnecting() {
    for (QToolButton* b : {closeButton_, minimizeButton_, maximizeButton_, menuButton_, homeButton_,
                           backButton_, toolBarButton_}) {
        b->hide();
    }
}

void SkinContentView::showButtonWhenConnected() {
    for (QToolButton* b : {closeButton_, minimizeButton_, maximizeButton_, toolBarButton_}) {
        b->show();
    }
    for (QToolButton* b : {menuButton_, homeButton_, backButton_}) {
        b->setVisible(hasHardwareKeys_);
    }
}

void SkinContentView::hideButtonInSourceWorkingState() {
    for (QToolButton* b : {menuButton_, homeButton_, backButton_}) {
        b->hide();
    }
}

void SkinContentView::showButton() {
    for (QToolButton* b : {menuButton_, homeButton_, backButton_}) {
        b->setVisible(hasHardwareKeys_);
    }
}

void SkinContentView::showPauseView() {
    if (connectingShown()) {
        VYN_LOG("Pause view Not display because connecting view is not hidden yet");
        pausePending_ = true;
        return;
    }
    shouldShowPauseView_ = true;
    pauseView_->setGeometry(rect().marginsRemoved(chromeMargins()));
    pauseView_->show();
    pauseView_->raise();
    pauseView_->setFocus();
    strip_->raise();
    emit pauseViewChanged(true);
}

void SkinContentView::hidePauseView() {
    pausePending_ = false;
    if (pauseView_->isHidden()) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            shouldShowPauseView_ = false;
            pauseView_->hide();
            emit pauseViewChanged(false);
        },
        Qt::QueuedConnection);
}

void SkinContentView::resumeView() {
    NotificationCenter::defaultCenter().post(PTLNote::Send_Resume_Req);
    hidePauseView();
}

void SkinContentView::togglePauseResumeTest() {
    pauseToggle_ = !pauseToggle_;
    NotificationCenter::defaultCenter().post(pauseToggle_ ? PTLNote::SendRTSP_PAUSE_Req
                                                          : PTLNote::SendRTSP_PLAY_Req);
}

void SkinContentView::showNoUsbDisconnectedView() {
    connectingView_->stopCycling();
    connectingView_->hide();
    ptlViewBringSubviewToFront(Front::NoUsb);
}

void SkinContentView::hideNoUsbDisconnectedView() {
    noUsbView_->hide();
}

// ---- Tips ----

void SkinContentView::drawTipForEachStep() {
    const auto step = TipFileTranferView::stepFor(typeTip_);
    if (!step) {
        return;
    }
    if (typeTip_ == 1) {
        tipView_->turnTexts(rotated_);
        isTipRotate_ = rotated_;
        tipView_->layoutParts(ratios().ratio);
    }
    tipView_->applyStep(*step);
    typeTip_ = typeTip_ % 5 + 1;
}

void SkinContentView::changeStageOfTip() {
    isTipRotate_ = rotated_;
    stopTimer();
    myTimer_ = std::make_unique<QTimer>();
    myTimer_->setInterval(3000);
    connect(myTimer_.get(), &QTimer::timeout, this, &SkinContentView::drawTipForEachStep);
    myTimer_->start();
}

void SkinContentView::stopTimer() {
    if (myTimer_) {
        myTimer_->stop();
        myTimer_.reset();
    }
}

void SkinContentView::updateTipView() {
    tipView_->setGeometry(videoRectDisplay());
    tipView_->turnTexts(rotated_);
    isTipRotate_ = rotated_;
    tipView_->layoutParts(ratios().ratio);
}

// ---- Menu and pointer ----

void SkinContentView::enableKeyboardMouse() {
    auto& s = ptlWindowHost();
    if (s.mainState() == 1) {
        s.switchMode();
    } else {
        s.setMainState(s.mainState() == 2 ? 3 : 2);
    }
}

void SkinContentView::closePTLView() {
    ptlWindowHost().setMainState(3);
}

void SkinContentView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(QStringLiteral(" "), this);
    menu.addAction(localized("TLK_KMS_ENABLE"), this, &SkinContentView::enableKeyboardMouse);
    menu.addSeparator();
    menu.addAction(localized("TLK_BUTTON_CLOSE"), this, [this] {
        if (owner_) {
            owner_->windowShouldClose();
        }
    });
    menu.exec(event->globalPos());
}

void SkinContentView::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void SkinContentView::cursorUpdate(QEvent* event) {
    if (!window() || !window()->isActiveWindow()) {
        return;
    }
    auto& s = ptlWindowHost();
    if (!s.isAllowUpdateCursor()) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    if (!owner_ || !owner_->isUpdateCursor()) {
        return;
    }
    if (event->type() == QEvent::Leave) {
        setCursor(Qt::ArrowCursor);
    } else if (event->type() == QEvent::Enter) {
        setCursor(MouseCursorHelper::createCursorWithType(1000));
        if (s.dragDropIsDragging() && MouseCursorHelper::sharedInstance().getCursorType() != 1012) {
            VYN_LOG("#### Dragging is ongoing and mouse enters, changing the icon ####");
            setCursor(Qt::DragCopyCursor);
        }
    }
}
