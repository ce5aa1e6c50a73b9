#include "dashboard/DashboardWidgets.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "dashboard/DashboardText.h"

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
    QAction* reorder = favoriteMenu_.addAction(DashboardText::tlk(QStringLiteral("TLK_REORDER_FAVORITES")));
    QAction* remove = favoriteMenu_.addAction(DashboardText::tlk(QStringLiteral("TLK_DELETE_FAVORITE_APP")));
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
        auto* button = new QPushButton(DashboardText::tlk(item.titleKey), this);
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

DashboardNotificationListView::DashboardNotificationListView(DashBoardViewController& dashboard,
                                                             QWidget* parent)
    : QWidget(parent),
      dashboard_(dashboard),
      caption_(new QLabel(DashboardText::tlk(QStringLiteral("TLK_NOTIFICATIONS")), this)),
      noNotiLabel_(new QLabel(this)),
      clearButton_(new QPushButton(DashboardText::tlk(QStringLiteral("TLK_CLEAR")), this)),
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
    // Hovering a row shows its expanded view.
    list_->setMouseTracking(true);
    connect(list_, &QListView::entered, this, [this](const QModelIndex& index) {
        if (initExpandableView(index.row(), false)) {
            showExpandNotificationFromRow(index.row(), QCursor::pos());
        }
    });
    reload();
}

bool DashboardNotificationListView::initExpandableView(int row, bool wrappedDescription) {
    if (expandNotification_) {
        return false;
    }
    currentExpand_ = dashboard_.initExpandableView(NotificationList::rowIdentifier(row), wrappedDescription);
    return currentExpand_.view != NotificationList::ExpandView::None;
}

bool DashboardNotificationListView::showExpandNotificationFromRow(int row, const QPoint& pointer) {
    using NotificationList::ExpandView;
    if (expandNotification_ || currentExpand_.view == ExpandView::None || !window()->isVisible()) {
        return false;
    }
    const QModelIndex index = model_.index(row, 0);
    if (!index.isValid()) {
        return false;
    }
    const QPoint anchor = list_->viewport()->mapToGlobal(list_->visualRect(index).center());
    QRect frame(QPoint(), kExpandSize);
    frame.moveCenter(anchor);
    // The pointer has already left where the view would be: nothing is shown.
    if (!frame.contains(pointer)) {
        return false;
    }
    static const char* const names[] = {"", "singleExpandNotification", "multiExpandNotification",
                                        "imageExpandNotify", "replyMessageExpandView"};
    auto* host = new QWidget(window(), Qt::Tool | Qt::FramelessWindowHint);
    host->setObjectName(QLatin1String(names[static_cast<int>(currentExpand_.view)]));
    host->setAttribute(Qt::WA_DeleteOnClose);
    host->setStyleSheet(QStringLiteral("background: white; border-radius: 4px;"));
    host->setGeometry(frame);
    expandNotification_ = host;
    host->installEventFilter(this);
    host->show();
    host->raise();
    host->activateWindow();
    return true;
}

bool DashboardNotificationListView::eventFilter(QObject* watched, QEvent* event) {
    // The expanded view goes as soon as it is no longer the active window.
    if (watched == expandNotification_ && event->type() == QEvent::WindowDeactivate) {
        expandNotification_->close();
        currentExpand_ = {};
    }
    return QWidget::eventFilter(watched, event);
}

void DashboardNotificationListView::closeExpandableView() {
    if (expandNotification_) {
        delete expandNotification_.data();
    }
    currentExpand_ = {};
}

void DashboardNotificationListView::reload() {
    // A row removed or the list replaced: the expanded view goes.
    closeExpandableView();
    const auto& notifies = dashboard_.notifies();
    const bool any = !notifies.empty();
    caption_->setVisible(any);
    clearButton_->setVisible(any);
    noNotiLabel_->setVisible(!any);
    noNotiLabel_->setText(any ? QString() : DashboardText::tlk(QStringLiteral("TLK_NO_SHARED_NOTIFICATION")));
    const QString urlTitle = DashboardText::tlk(QStringLiteral("TLK_SHARE_MODE_INTERNET_URL"));
    const QString newFormat = DashboardText::tlk(QStringLiteral("TLK_NOTI_NEW_NOTIFICATION"));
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
