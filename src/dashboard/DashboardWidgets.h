// The dashboard's thin widgets over DashBoardViewController: the favourite grid (a QListView in
// icon mode over the favourite model), the more menu (a QMenu of button views) and the
// notification list (phone texts always shown as plain text).
//
// Threads: main thread.
#pragma once

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QWidget>
#include <functional>

#include "dashboard/DashBoardViewController.h"

class FavouriteGridView : public QListView {
    Q_OBJECT
public:
    FavouriteGridView(DashBoardViewController& dashboard, QWidget* parent = nullptr);
    // Hides the fifteenth tile while the list is full.
    void updateHiddenTile();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    DashBoardViewController& dashboard_;
    QMenu favoriteMenu_;
};

class MoreMenuController : public QMenu {
    Q_OBJECT
public:
    using Action = std::function<void(MoreMenu::Command)>;
    MoreMenuController(const MoreMenu::Menu& menu, Action action, QWidget* parent = nullptr);
    // The button view of a command, or null when the menu left it out.
    QPushButton* button(MoreMenu::Command command) const;
    // Closes the menu and tells `onCancel` (the drop-down is no longer open).
    void cancelTrackingWithoutAnimation();
    void setOnCancel(std::function<void()> fn) { onCancel_ = std::move(fn); }

private:
    std::vector<std::pair<MoreMenu::Command, QPushButton*>> buttons_;
    std::function<void()> onCancel_;
};

class DashboardNotificationListView : public QWidget {
    Q_OBJECT
public:
    DashboardNotificationListView(DashBoardViewController& dashboard, QWidget* parent = nullptr);
    void reload();
    QListView* list() const { return list_; }
    QLabel* noNotiLabel() const { return noNotiLabel_; }
    QPushButton* clearButton() const { return clearButton_; }
    QLabel* caption() const { return caption_; }

    // ---- the expanded view of a row: its window is hosted here, its content comes later ----
    // Chooses the view for `row` while none is shown; answers whether there is one to show.
    bool initExpandableView(int row, bool wrappedDescription);
    // Shows the chosen view in a window of its own centred on the row, only while none is shown,
    // the dashboard's window is visible and the pointer (`pointer`, screen coordinates) is inside
    // the new window; answers whether it shows.
    bool showExpandNotificationFromRow(int row, const QPoint& pointer);
    void closeExpandableView();
    QWidget* expandNotification() const { return expandNotification_; }
    static constexpr QSize kExpandSize{300, 120};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DashBoardViewController& dashboard_;
    QPointer<QWidget> expandNotification_;
    NotificationList::ExpandChoice currentExpand_;
    QLabel* caption_;
    QLabel* noNotiLabel_;
    QPushButton* clearButton_;
    QListView* list_;
    QStandardItemModel model_;
};
