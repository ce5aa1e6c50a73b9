#include "dashboard/DashboardWidgets.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <utility>

#include "foundation/Localized.h"
#include "phoneevents/TLReplyMessageView.h"

// ---- favourite grid ----

FavouriteGridView::FavouriteGridView(DashBoardViewController& dashboard, QWidget* parent)
    : QListView(parent), dashboard_(dashboard) {
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setMovement(QListView::Snap);
    setGridSize(QSize(FavouriteList::kRowHeight, FavouriteList::kRowHeight));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setModel(&dashboard_.favourites());
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        dashboard_.setSelectedFavouriteApp(index.row());
        clearSelection();
    });
    connect(&dashboard_, &DashBoardViewController::iconsChanged, this, &FavouriteGridView::updateHiddenTile);
    QAction* reorder = favoriteMenu_.addAction(localized(QStringLiteral("TLK_REORDER_FAVORITES")));
    QAction* remove = favoriteMenu_.addAction(localized(QStringLiteral("TLK_DELETE_FAVORITE_APP")));
    reorder->setObjectName(QStringLiteral("reorderItemMenu"));
    remove->setObjectName(QStringLiteral("deleteItemMenu"));
    connect(reorder, &QAction::triggered, this, [this] { dashboard_.setCanEditItem(); });
    connect(remove, &QAction::triggered, this, [this] { dashboard_.deleteFavoriteApp(); });
    updateHiddenTile();
}

void FavouriteGridView::updateHiddenTile() {
    const int n = dashboard_.favourites().rowCount();
    const int hidden = dashboard_.hiddenTile();
    for (int i = 0; i < n; ++i) {
        setRowHidden(i, i == hidden);
    }
}

void FavouriteGridView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) {
        return;
    }
    const FavouriteList::MenuState state =
        dashboard_.showFavoriteMenu(index.row(), dashboard_.isPickerVisible());
    if (!state.show) {
        return;
    }
    const QList<QAction*> actions = favoriteMenu_.actions();
    actions[0]->setEnabled(state.reorderEnabled);
    actions[1]->setEnabled(state.deleteEnabled);
    favoriteMenu_.popup(viewport()->mapToGlobal(visualRect(index).center()));
}

// ---- more menu ----

MoreMenuController::MoreMenuController(const MoreMenu::Menu& menu, Action action, QWidget* parent)
    : QMenu(parent) {
    setContentsMargins(0, 0, 0, 0);
    for (const MoreMenu::Item& item : menu.items) {
        if (item.titleKey.isEmpty()) {
            addSeparator();
            continue;
        }
        auto* button = new QPushButton(localized(item.titleKey), this);
        button->setFlat(true);
        button->setToolTip(item.toolTipKey);
        button->setEnabled(item.enabled);
        auto* widgetAction = new QWidgetAction(this);
        widgetAction->setDefaultWidget(button);
        addAction(widgetAction);
        const MoreMenu::Command command = item.command;
        connect(button, &QPushButton::clicked, this, [this, action, command] {
            cancelTrackingWithoutAnimation();
            if (action) {
                action(command);
            }
        });
        buttons_.emplace_back(command, button);
    }
}

QPushButton* MoreMenuController::button(MoreMenu::Command command) const {
    for (const auto& [c, b] : buttons_) {
        if (c == command) {
            return b;
        }
    }
    return nullptr;
}

void MoreMenuController::cancelTrackingWithoutAnimation() {
    if (onCancel_) {
        onCancel_();
    }
    hide();
}

// ---- notification list ----

namespace {

// The row's notification as the expanded views read it.
std::shared_ptr<TLNotification> toNotification(const DashboardNotify& d) {
    auto n = std::make_shared<TLNotification>();
    n->notiType = d.notiType;
    n->quantity = d.quantity;
    n->title = d.title;
    n->description = d.description;
    n->timer = d.timer;
    n->packageName = d.packageName;
    n->idNotify = d.idNotify;
    n->iconImage = d.iconImage;
    n->thumbNail = d.thumbNail;
    n->isPossibleReply = d.isPossibleReply;
    n->summaryType = d.summaryType;
    QList<QVariantMap> children;
    for (const QVariant& child : d.subNotifies) {
        children << child.toMap();
    }
    n->setSubNotifies(children);
    return n;
}

}  // namespace

DashboardNotificationListView::DashboardNotificationListView(DashBoardViewController& dashboard,
                                                             QWidget* parent)
    : QWidget(parent),
      dashboard_(dashboard),
      caption_(new QLabel(localized(QStringLiteral("TLK_NOTIFICATIONS")), this)),
      noNotiLabel_(new QLabel(this)),
      clearButton_(new QPushButton(localized(QStringLiteral("TLK_CLEAR")), this)),
      list_(new QListView(this)) {
    noNotiLabel_->setTextFormat(Qt::PlainText);
    list_->setModel(&model_);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformItemSizes(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption_);
    layout->addWidget(clearButton_);
    layout->addWidget(noNotiLabel_);
    layout->addWidget(list_);
    connect(clearButton_, &QPushButton::clicked, &dashboard_,
            &DashBoardViewController::clearAllNotifications);
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { dashboard_.executeAppIsSelected(index.row()); });
    connect(&dashboard_, &DashBoardViewController::notifiesChanged, this,
            &DashboardNotificationListView::reload);
    // A row the pointer rests on for a second opens its expanded view; leaving the list or
    // scrolling it starts over.
    list_->setMouseTracking(true);
    list_->viewport()->installEventFilter(this);
    connect(list_, &QListView::entered, this, [this](const QModelIndex& index) { armHover(index.row()); });
    host_ = new QWidget(this, Qt::Tool | Qt::FramelessWindowHint);
    host_->setStyleSheet(QStringLiteral("background: white;"));
    host_->installEventFilter(this);
    reload();
}

DashboardNotificationListView::~DashboardNotificationListView() {
    disarmHover();
    // The views and their window go first, while this is still whole: hiding them may report
    // the pointer leaving, which would otherwise reach a half-destroyed delegate.
    for (TLExpandableNotificationDBView* view : std::initializer_list<TLExpandableNotificationDBView*>{
             singleView_, multiView_, imageView_, replyView_}) {
        if (view) {
            view->setDelegate(nullptr);
        }
    }
    host_->removeEventFilter(this);
    delete host_;
}

void DashboardNotificationListView::setPhoneEventsServices(PhoneEventsServices services) {
    services_ = services;
    // The reply view keeps the services it was made with: the next one is made with these.
    if (replyView_ && replyView_ != shownView_) {
        delete replyView_;
        replyView_ = nullptr;
    }
}

LoomWireTimer& DashboardNotificationListView::hoverTimer() const {
    return hoverTimer_ ? *hoverTimer_ : *completeServices({}).timer;
}

void DashboardNotificationListView::armHover(int row) {
    disarmHover();
    if (shownView_ || !initExpandableView(row, isWrappedDescription(row))) {
        return;
    }
    hoverTimerId_ = hoverTimer().after(kHoverSeconds, [this, row] {
        hoverTimerId_ = 0;
        showExpandNotificationFromRow(row, QCursor::pos());
    });
}

void DashboardNotificationListView::disarmHover() {
    if (hoverTimerId_ != 0) {
        hoverTimer().cancel(hoverTimerId_);
        hoverTimerId_ = 0;
    }
}

bool DashboardNotificationListView::isWrappedDescription(int row) const {
    const auto& notifies = dashboard_.notifies();
    if (row < 0 || row >= static_cast<int>(notifies.size())) {
        return false;
    }
    const QString text = NotificationList::descriptionText(
        notifies[static_cast<size_t>(row)], localized(QStringLiteral("TLK_NOTI_NEW_NOTIFICATION")));
    // The row's text starts after its icon.
    const int room = list_->viewport()->width() - list_->iconSize().width() - 12;
    return list_->fontMetrics().horizontalAdvance(text) <= room;
}

bool DashboardNotificationListView::initExpandableView(int row, bool wrappedDescription) {
    if (shownView_) {
        return false;
    }
    currentExpand_ = dashboard_.initExpandableView(NotificationList::rowIdentifier(row), wrappedDescription);
    return currentExpand_.view != NotificationList::ExpandView::None;
}

TLExpandableNotificationDBView* DashboardNotificationListView::viewFor(NotificationList::ExpandView kind) {
    using NotificationList::ExpandView;
    auto make = [this](auto*& view, auto factory) {
        if (!view) {
            view = factory();
            view->setDelegate(this);
            view->setAttachedWindow(host_);
            view->hide();
        }
        return view;
    };
    switch (kind) {
        case ExpandView::Single:
            return make(singleView_, [this] { return new SingleExpandableNotification(host_); });
        case ExpandView::Grouped:
            return make(multiView_, [this] { return new MultiExpandableNotification(host_); });
        case ExpandView::Image:
            return make(imageView_, [this] { return new ImageExpandableNotification(host_); });
        case ExpandView::Reply:
            return make(replyView_, [this] { return new TLReplyMessageView(services_, host_); });
        case ExpandView::None:
            break;
    }
    return nullptr;
}

bool DashboardNotificationListView::showExpandNotificationFromRow(int row, const QPoint& pointer) {
    using NotificationList::ExpandView;
    if (shownView_ || currentExpand_.view == ExpandView::None || !window()->isVisible()) {
        return false;
    }
    const QModelIndex index = model_.index(row, 0);
    const auto& notifies = dashboard_.notifies();
    if (!index.isValid() || row >= static_cast<int>(notifies.size())) {
        return false;
    }
    const DashboardNotify& notify = notifies[static_cast<size_t>(row)];
    TLExpandableNotificationDBView* view = viewFor(currentExpand_.view);
    view->setNotify(toNotification(notify));
    if (currentExpand_.view == ExpandView::Reply) {
        replyView_->setPhoneNumber(currentExpand_.phoneNumber);
        replyView_->setReplyExpandableViewTypeAndIsCall(currentExpand_.replyType, currentExpand_.isCall);
    } else if (currentExpand_.view == ExpandView::Grouped) {
        multiView_->setHiddenSummaryView(!notify.summaryType);
    }
    const QPoint anchor = list_->viewport()->mapToGlobal(list_->visualRect(index).center());
    QRect frame(QPoint(), QSize(view->width(), view->height() + 5));
    frame.moveCenter(anchor);
    // The pointer has already left where the view would be: nothing is shown.
    if (!frame.contains(pointer)) {
        return false;
    }
    static const char* const names[] = {"", "singleExpandNotification", "multiExpandNotification",
                                        "imageExpandNotify", "replyMessageExpandView"};
    host_->setObjectName(QLatin1String(names[static_cast<int>(currentExpand_.view)]));
    view->move(0, 0);
    view->show();
    shownView_ = view;
    shownRow_ = row;
    host_->setGeometry(frame);
    host_->show();
    host_->raise();
    host_->activateWindow();
    return true;
}

QWidget* DashboardNotificationListView::expandNotification() const {
    return shownView_ ? host_ : nullptr;
}

TLExpandableNotificationDBView* DashboardNotificationListView::expandedView() const {
    return shownView_;
}

void DashboardNotificationListView::executeAppIsSelected() {
    const int row = shownRow_;
    closeExpandableView();
    dashboard_.executeAppIsSelected(row);
}

bool DashboardNotificationListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::WindowDeactivate && shownView_) {
        // The expanded view goes as soon as it is no longer the active window.
        closeExpandableView();
    } else if (watched == list_->viewport() &&
               (event->type() == QEvent::Leave || event->type() == QEvent::Wheel)) {
        disarmHover();
    }
    return QWidget::eventFilter(watched, event);
}

void DashboardNotificationListView::closeExpandableView() {
    // Cleared first: hiding the view under the pointer reports the pointer leaving it, which
    // asks for this again.
    if (TLExpandableNotificationDBView* view = std::exchange(shownView_, nullptr)) {
        view->hide();
        // The view keeps no notification of a closed window.
        view->setNotify(nullptr);
        host_->hide();
    }
    shownRow_ = -1;
    currentExpand_ = {};
}

void DashboardNotificationListView::reload() {
    // A row removed or the list replaced: the expanded view goes, and a waiting one too.
    disarmHover();
    closeExpandableView();
    const auto& notifies = dashboard_.notifies();
    const bool any = !notifies.empty();
    caption_->setVisible(any);
    clearButton_->setVisible(any);
    noNotiLabel_->setVisible(!any);
    noNotiLabel_->setText(any ? QString() : localized(QStringLiteral("TLK_NO_SHARED_NOTIFICATION")));
    const QString urlTitle = localized(QStringLiteral("TLK_SHARE_MODE_INTERNET_URL"));
    const QString newFormat = localized(QStringLiteral("TLK_NOTI_NEW_NOTIFICATION"));
    model_.clear();
    int row = 0;
    for (const DashboardNotify& n : notifies) {
        // Item views draw their text as plain text: markup from the phone stays literal.
        QString text = n.title;
        const QString quantity = NotificationList::quantityText(n, urlTitle);
        if (!quantity.isEmpty()) {
            text += QStringLiteral("  (") + quantity + QLatin1Char(')');
        }
        text += QStringLiteral("  ") + n.timer + QLatin1Char('\n') +
                NotificationList::descriptionText(n, newFormat);
        auto* item = new QStandardItem(text);
        item->setData(NotificationList::rowIdentifier(row++), Qt::UserRole);
        if (!n.iconImage.isNull()) {
            item->setIcon(QPixmap::fromImage(n.iconImage));
        }
        item->setSizeHint(QSize(0, 55));
        model_.appendRow(item);
    }
}
