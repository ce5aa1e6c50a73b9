#include "dashboard/DashboardView.h"

#include <QMouseEvent>

#include "dashboard/DashboardStatusLabels.h"
#include "dashboard/DashboardWidgets.h"
#include "foundation/Localized.h"
#include "widgets/LoomWireMainWindow.h"

namespace {
QPushButton* headerButton(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
}  // namespace

DashboardView::DashboardView(DashBoardViewController& dashboard, QWidget* parent)
    : QWidget(parent),
      dashboard_(dashboard),
      header_(new QWidget(this)),
      titleText_(new QLabel(localized(QStringLiteral("TLK_TorvaneLoomWire")), header_)),
      deviceNameLabel_(new QLabel(header_)),
      wifiImage_(new QLabel(header_)),
      moreButton_(
          headerButton(QStringLiteral("moreButton"), localized(QStringLiteral("TLK_TITLE_MORE")), header_)),
      minimizeButton_(headerButton(QStringLiteral("minimizeButton"), QStringLiteral("_"), header_)),
      closeButton_(headerButton(QStringLiteral("closeButton"), QStringLiteral("x"), header_)),
      cancelReorderButton_(headerButton(QStringLiteral("cancelReorderFavoriteAppButton"),
                                        localized(QStringLiteral("TLK_CANCEL")), header_)),
      doneReorderButton_(headerButton(QStringLiteral("doneReorderFavoriteAppButton"),
                                      localized(QStringLiteral("TLK_DONE")), header_)),
      colorChangeView_(new QWidget(this)),
      grid_(new FavouriteGridView(dashboard, this)),
      notifications_(new DashboardNotificationListView(dashboard, this)),
      dragDrop_(new QWidget(this)),
      dragDropToggle_(headerButton(QStringLiteral("dragDropToggle"), QStringLiteral("^"), dragDrop_)),
      playMusic_(new QWidget(this)) {
    dragDrop_->setObjectName(QStringLiteral("dragdropNewView"));
    dragDrop_->hide();
    playMusic_->setObjectName(QStringLiteral("playMusicView"));
    playMusic_->hide();
    connect(dragDropToggle_, &QPushButton::clicked, this, &DashboardView::resizeDragDropViewToDashboard);
    setObjectName(QStringLiteral("DashBoardViewController"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(237, 237, 237));
    setPalette(p);
    // Phone texts are shown as they are, never as markup.
    titleText_->setTextFormat(Qt::PlainText);
    deviceNameLabel_->setTextFormat(Qt::PlainText);
    // The header's labels leave the pointer to this view: a press on the title drags the window.
    for (QWidget* w :
         {static_cast<QWidget*>(header_), static_cast<QWidget*>(titleText_),
          static_cast<QWidget*>(deviceNameLabel_), static_cast<QWidget*>(wifiImage_), colorChangeView_}) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    wifiImage_->setObjectName(QStringLiteral("wifiImage"));
    minimizeButton_->setToolTip(localized(QStringLiteral("TLK_BUTTON_MINIMIZE")));
    closeButton_->setToolTip(localized(QStringLiteral("TLK_BUTTON_CLOSE")));
    colorChangeView_->setObjectName(QStringLiteral("colorChangeView"));
    colorChangeView_->setAttribute(Qt::WA_StyledBackground);
    setMouseTracking(true);

    connect(moreButton_, &QPushButton::clicked, this, &DashboardView::moreButtonClick);
    connect(minimizeButton_, &QPushButton::clicked, this, [this] {
        minimizeButton_->setToolTip({});
        window()->showMinimized();
    });
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        closeButton_->setToolTip({});
        window()->close();
    });
    connect(cancelReorderButton_, &QPushButton::clicked, this, [this] {
        dashboard_.cancelReorderFavoriteApps();
        updateEditMode();
    });
    connect(doneReorderButton_, &QPushButton::clicked, this, [this] {
        dashboard_.doneReorderFavoriteApps();
        updateEditMode();
    });
    connect(&dashboard_, &DashBoardViewController::editModeChanged, this, &DashboardView::updateEditMode);
    connect(&dashboard_, &DashBoardViewController::expandedChanged, this, &DashboardView::layOut);
    connect(&dashboard_, &DashBoardViewController::windowFrameChanged, this,
            &DashboardView::applyWindowFrame);
    updateEditMode();
    resize(DashboardGeometry::kDashboardWidth, std::max(dashboard_.windowFrame().height(), kDefaultHeight));
    layOut();
}

DashboardView::~DashboardView() {
    if (moreMenu_) {
        delete moreMenu_.data();
    }
}

void DashboardView::setStatusLabels(LoomWireTimer& timer, const WifiSignalSource& signal) {
    statusLabels_ = std::make_unique<DashboardStatusLabels>(dashboard_, timer, signal, titleText_);
}

void DashboardView::setDeviceName(const QString& name) {
    deviceNameLabel_->setText(name);
}

void DashboardView::layOut() {
    const int w = DashboardGeometry::kDashboardWidth - 2 * kMargin;
    header_->setGeometry(kMargin, kMargin, w, kHeaderHeight - kMargin);
    titleText_->setGeometry(12, 4, 150, 18);
    deviceNameLabel_->setGeometry(12, 22, 180, 16);
    wifiImage_->setGeometry(w - 112, 10, 24, 24);
    moreButton_->setGeometry(w - 84, 10, 24, 24);
    minimizeButton_->setGeometry(w - 56, 10, 24, 24);
    closeButton_->setGeometry(w - 28, 10, 24, 24);
    cancelReorderButton_->setGeometry(w - 150, 10, 70, 24);
    doneReorderButton_->setGeometry(w - 76, 10, 70, 24);
    colorChangeView_->setGeometry(rect());

    const int gridHeight = (dashboard_.isExpanded() ? 2 : 1) * FavouriteList::kRowHeight;
    grid_->setGeometry(kGridX, kHeaderHeight, w - 2 * (kGridX - kMargin), gridHeight);
    const int listTop = kHeaderHeight + gridHeight + 4;
    const int dropHeight = dragDropShown_ ? dragDrop_->height() : 0;
    const int musicHeight = isOpenMusicPlayer_ ? kMusicHeight : 0;
    const int listHeight = std::max(0, height() - listTop - kBottomGrip - dropHeight - musicHeight);
    notifications_->setGeometry(kMargin, listTop, w, listHeight);
    // Below the list: the drop zone, then the music panel.
    dragDrop_->setGeometry(kMargin, listTop + listHeight, w, dragDrop_->height());
    dragDropToggle_->setGeometry(w - 28, 0, 24, std::min(20, dragDrop_->height()));
    playMusic_->setGeometry(kMargin, listTop + listHeight + dropHeight, w, kMusicHeight);
    colorChangeView_->raise();

    // The controller's pointer areas, in this view's coordinates.
    dashboard_.setTitleRect(titleText_->geometry().translated(header_->pos()));
    dashboard_.setIconRect(wifiImage_->geometry().translated(header_->pos()));
}

void DashboardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void DashboardView::applyWindowFrame(const QRect& frame) {
    resize(DashboardGeometry::kDashboardWidth, frame.height());
    if (QWidget* w = window(); w != this) {
        w->setGeometry(frame);
    }
}

void DashboardView::updateEditMode() {
    const bool editing = dashboard_.allowEdit();
    colorChangeView_->setStyleSheet(editing ? QStringLiteral("background: rgba(250, 250, 250, 128);")
                                            : QStringLiteral("background: transparent;"));
    colorChangeView_->setVisible(editing);
    for (QWidget* w : {static_cast<QWidget*>(moreButton_), static_cast<QWidget*>(minimizeButton_),
                       static_cast<QWidget*>(closeButton_), static_cast<QWidget*>(wifiImage_)}) {
        w->setVisible(!editing);
    }
    cancelReorderButton_->setVisible(editing);
    doneReorderButton_->setVisible(editing);
    // The grid stays above the overlay so that its tiles can be dragged.
    colorChangeView_->stackUnder(grid_);
}

// ---- views below the dashboard ----

void DashboardView::addDragDropViewToDashboard() {
    if (dragDropShown_) {
        return;
    }
    // A zone the user collapsed stays collapsed.
    const bool expanded = dashboard_.sizes().isShowDragDropView();
    dragDrop_->resize(dragDrop_->width(), expanded ? kDragDropHeight : kDragDropCollapsedHeight);
    dragDropShown_ = true;
    dragDrop_->show();
    dashboard_.addSubView(dragDrop_->height());
    layOut();
}

void DashboardView::removeDragDropViewToDashboard() {
    if (!dragDropShown_) {
        return;
    }
    dragDropShown_ = false;
    dragDrop_->hide();
    dashboard_.removeSubView(dragDrop_->height());
    layOut();
}

void DashboardView::resizeDragDropViewToDashboard() {
    if (!dragDropShown_) {
        return;
    }
    // The zone takes its new height first and the window changes by it, so collapsing and
    // expanding again gives the window back its height.
    const bool expand = !dashboard_.sizes().isShowDragDropView();
    dragDrop_->resize(dragDrop_->width(), expand ? kDragDropHeight : kDragDropCollapsedHeight);
    dashboard_.resizeDragDropSubView(dragDrop_->height());
    layOut();
}

void DashboardView::setupPlayMusicView(bool open) {
    if (open == isOpenMusicPlayer_) {
        return;
    }
    isOpenMusicPlayer_ = open;
    playMusic_->setVisible(open);
    if (open) {
        dashboard_.addSubView(kMusicHeight);
    } else {
        dashboard_.removeSubView(kMusicHeight);
    }
    layOut();
}

// ---- pointer ----

void DashboardView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressing_ = true;
    // The handlers take the window's frame at the press.
    if (QWidget* w = window(); w != this && w->geometry() != dashboard_.windowFrame()) {
        dashboard_.setWindowFrame(w->geometry());
    }
    dashboard_.mousePress(event->position().toPoint(), event->globalPosition().toPoint());
    if (statusLabels_) {
        statusLabels_->cursorUpdate(dashboard_.pressArea(), true, deviceName());
    }
    event->accept();
}

void DashboardView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressing_) {
        const int area =
            DashboardGeometry::resizeAreaWithPoint(event->position().toPoint(), dashboard_.viewSize(),
                                                   titleText_->geometry().translated(header_->pos()),
                                                   wifiImage_->geometry().translated(header_->pos()));
        setCursor(area == 0 || area == 1 ? Qt::SizeVerCursor : Qt::ArrowCursor);
        if (statusLabels_) {
            statusLabels_->cursorUpdate(area, false, deviceName());
        }
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (statusLabels_) {
        statusLabels_->HiddenPopOver();
        statusLabels_->HiddenWifiSignal();
    }
    dashboard_.mouseMove(event->globalPosition().toPoint());
    event->accept();
}

void DashboardView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressing_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressing_ = false;
    dashboard_.mouseRelease();
    // The frame ends on its screen; the host saves it.
    QRect frame = dashboard_.windowFrame();
    if (auto* host = qobject_cast<LoomWireMainWindow*>(window())) {
        frame = host->flexibleFrame(host->frameRectToShowAll(frame));
    }
    if (frame != dashboard_.windowFrame()) {
        dashboard_.setWindowFrame(frame);
        applyWindowFrame(frame);
    }
    if (dragEnded_) {
        dragEnded_(frame);
    }
    event->accept();
}

void DashboardView::leaveEvent(QEvent* event) {
    if (statusLabels_) {
        statusLabels_->cursorUpdate(-1, false, deviceName());
    }
    QWidget::leaveEvent(event);
}

// ---- more menu ----

QPoint DashboardView::moreMenuPosition() const {
    return moreButton_->mapToGlobal(QPoint(-10, moreButton_->height() + 5));
}

void DashboardView::moreButtonClick() {
    DashboardActions& actions = dashboard_.actions();
    const bool open = !actions.isShowMoreDrop();
    if (!open) {
        if (moreMenu_) {
            moreMenu_->cancelTrackingWithoutAnimation();
        }
        actions.setShowMoreDrop(false);
        return;
    }
    if (moreMenu_) {
        delete moreMenu_.data();
    }
    const qint64 type = connectionType_ ? connectionType_() : 0;
    moreMenu_ = new MoreMenuController(
        dashboard_.moreMenu(type), [this](MoreMenu::Command c) { runMoreCommand(c); }, this);
    moreMenu_->setOnCancel([this] { dashboard_.actions().setShowMoreDrop(false); });
    connect(moreMenu_, &QMenu::aboutToHide, this, [this] { dashboard_.actions().setShowMoreDrop(false); });
    actions.setShowMoreDrop(true);
    moreMenu_->popup(moreMenuPosition());
}

void DashboardView::runMoreCommand(MoreMenu::Command command) {
    if (moreAction_) {
        moreAction_(command);
    } else {
        dashboard_.moreMenuCommand(command);
    }
}
