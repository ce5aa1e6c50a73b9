// The dashboard's thin widgets over DashBoardViewController: the favourite grid (a QListView in
// icon mode over the favourite model), the more menu (a QMenu of button views) and the
// notification list (phone texts always shown as plain text) with the expanded views of its rows.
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
#include "dashboard/DashboardServices.h"
#include "phoneevents/PhoneEventsServices.h"
#include "phoneevents/TLExpandableNotificationDBView.h"

class TLReplyMessageView;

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

class DashboardNotificationListView : public QWidget, public TLExpandableViewDelegate {
    Q_OBJECT
public:
    // A row's expanded view opens after the pointer rests on it this long.
    static constexpr double kHoverSeconds = 1.0;

    DashboardNotificationListView(DashBoardViewController& dashboard, QWidget* parent = nullptr);
    ~DashboardNotificationListView() override;
    void reload();
    QListView* list() const { return list_; }
    QLabel* noNotiLabel() const { return noNotiLabel_; }
    QPushButton* clearButton() const { return clearButton_; }
    QLabel* caption() const { return caption_; }

    // What the reply view sends through (the main controller) and the hover delay's timer
    // (null: the process's). Set before the first view opens.
    void setPhoneEventsServices(PhoneEventsServices services);
    void setHoverTimer(LoomWireTimer* timer) { hoverTimer_ = timer; }
    bool isHoverArmed() const { return hoverTimerId_ != 0; }

    // ---- the expanded view of a row, in a window of its own ----
    // Chooses the view for `row` while none is shown; answers whether there is one to show.
    bool initExpandableView(int row, bool wrappedDescription);
    // Fills the chosen view and shows it in its window centred on the row, only while none is
    // shown, the dashboard's window is visible and the pointer (`pointer`, screen coordinates)
    // is inside the window; answers whether it shows.
    bool showExpandNotificationFromRow(int row, const QPoint& pointer);
    // The window that shows the expanded view, while one is shown.
    QWidget* expandNotification() const;
    // The view shown now (null: none).
    TLExpandableNotificationDBView* expandedView() const;
    // Whether the description of `row` fits in its row without wrapping.
    bool isWrappedDescription(int row) const;

    // TLExpandableViewDelegate
    void closeExpandableView() override;
    void executeAppIsSelected() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pointer rests on `row` now: the delay starts again for it.
    void armHover(int row);
    void disarmHover();
    TLExpandableNotificationDBView* viewFor(NotificationList::ExpandView kind);
    LoomWireTimer& hoverTimer() const;

    DashBoardViewController& dashboard_;
    PhoneEventsServices services_;
    LoomWireTimer* hoverTimer_ = nullptr;
    LoomWireTimer::Id hoverTimerId_ = 0;
    // The window of the expanded views and the views, made once and refilled for every row.
    QWidget* host_ = nullptr;
    SingleExpandableNotification* singleView_ = nullptr;
    MultiExpandableNotification* multiView_ = nullptr;
    ImageExpandableNotification* imageView_ = nullptr;
    TLReplyMessageView* replyView_ = nullptr;
    TLExpandableNotificationDBView* shownView_ = nullptr;
    int shownRow_ = -1;
    NotificationList::ExpandChoice currentExpand_;
    QLabel* caption_;
    QLabel* noNotiLabel_;
    QPushButton* clearButton_;
    QListView* list_;
    QStandardItemModel model_;
};
