// The dashboard: the main window's content while a phone is connected. Its window stays hidden,
// but its handlers are live: "ENABLE_PTL" and "ENABLE_KMS" run through it, the favourite list
// and the notification list are read and written by others, and it answers the pointer on its
// edges, title and connection icon. The widgets (grid, notification list, more menu) are thin
// views over what this controller holds.
//
// Threads: main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

#include "dashboard/DashboardActions.h"
#include "dashboard/DashboardGeometry.h"
#include "dashboard/FavouriteList.h"
#include "dashboard/FavouriteListModel.h"
#include "dashboard/MoreMenuBuilder.h"
#include "dashboard/NotificationListLogic.h"

class DashBoardViewController : public QObject {
    Q_OBJECT
public:
    DashBoardViewController(DashBoardCore& core, DashboardActions& actions, QObject* parent = nullptr);
    ~DashBoardViewController() override;

    void registerNotification();

    // ---- phone mirroring and keyboard/mouse ("ENABLE_PTL", "ENABLE_KMS") ----
    void actionPhoneMirroring();
    void enableKMSClick();
    void enableHotspotClick();
    void scanForDevicesClick();

    // ---- favourite grid ----
    FavouriteListModel& favourites() { return model_; }
    void setIcons(const QVariantList& icons);
    QVariantList icons() const { return model_.icons(); }
    void setIsLoaded(bool v) { isLoaded_ = v; }
    bool isLoaded() const { return isLoaded_; }
    void canRunApp(bool flag);
    bool canRunAppFlag() const { return canRunApp_; }
    bool isExpanded() const { return isExpanded_; }
    int hiddenTile() const { return FavouriteList::hiddenTileIndex(static_cast<int>(model_.icons().size())); }
    // The selected tile runs ("RunFavouriteAppIsSelected").
    void setSelectedFavouriteApp(int row);
    int indexOfDelayApp() const { return indexOfDelayApp_; }
    // Chosen picker records go in before the last tile (at most 15), then the list is stored.
    void addFavoriteApps(const QVariantList& records);
    // The tile menu for `row`; the answer says what it may do.
    FavouriteList::MenuState showFavoriteMenu(int row, bool pickerVisible);
    // Whether the favourites picker is up (its tile menu then offers nothing); unset: never.
    void setPickerVisible(std::function<bool()> fn) { pickerVisible_ = std::move(fn); }
    bool isPickerVisible() const { return pickerVisible_ && pickerVisible_(); }
    void deleteFavoriteApp();
    void deleteSelectedFavouriteApp(const QString& name);
    void setCanEditItem();
    bool allowEdit() const { return model_.allowEdit(); }
    void cancelReorderFavoriteApps();
    void doneReorderFavoriteApps();

    // ---- sizes: the main window's height and minimum as sub-views come and go ----
    DashboardGeometry::SizeBook& sizes() { return sizes_; }
    QRect windowFrame() const { return windowFrame_; }
    void setWindowFrame(const QRect& r) { windowFrame_ = r; }
    // Whether the window's screen has room for `heightDelta` more (the main window's canResize);
    // unset: always.
    void setCanResize(std::function<bool(int)> fn) { canResize_ = std::move(fn); }
    void addSubView(double height);
    void removeSubView(double height);
    // The drop zone's show/hide toggle (its full height).
    void resizeDragDropSubView(double height);

    // ---- pointer: press, move, release on the dashboard view ----
    void setTitleRect(const QRect& r) { titleRect_ = r; }
    void setIconRect(const QRect& r) { iconRect_ = r; }
    QSize viewSize() const { return {DashboardGeometry::kDashboardWidth, windowFrame_.height()}; }
    void mousePress(const QPoint& viewPos, const QPoint& globalPos);
    void mouseMove(const QPoint& globalPos);
    void mouseRelease();
    int pressArea() const { return pressArea_; }

    // ---- notification list ----
    void setNotifies(const std::vector<DashboardNotify>& notifies);
    const std::vector<DashboardNotify>& notifies() const { return notifies_; }
    // The row clicked; a stale row is ignored.
    void executeAppIsSelected(int row);
    // A row's close button; the row is named by its identifier ("row_%d").
    void removeNotification(const QString& rowIdentifier);
    void clearAllNotifications();
    NotificationList::ExpandChoice initExpandableView(const QString& rowIdentifier, bool wrapped);

    // ---- more menu and labels ----
    MoreMenu::Menu moreMenu(qint64 connectionType) const;
    // A more-menu command (the menu has closed itself).
    void moreMenuCommand(MoreMenu::Command command);
    DashboardActions& actions() { return actions_; }
    QString signalText(int rssiDbm) const;
    void postBatteryInfo(const QString& deviceName) const;

signals:
    void iconsChanged();
    void notifiesChanged();
    void windowFrameChanged(const QRect& frame);
    void expandedChanged(bool expanded);
    void editModeChanged(bool editing);

private:
    void listChanged();
    void updateViewDashBoard();
    void storeList();

    DashBoardCore& core_;
    DashboardActions& actions_;
    FavouriteListModel model_;
    NotificationObserverSet observers_;
    DashboardGeometry::SizeBook sizes_{0, DashboardGeometry::kMinSizeOnConnection};
    QRect windowFrame_;
    std::function<bool(int)> canResize_;
    std::function<bool()> pickerVisible_;
    QRect titleRect_;
    QRect iconRect_;
    bool isLoaded_ = false;
    bool canRunApp_ = false;
    bool isExpanded_ = false;
    int indexOfDelayApp_ = -1;
    int indexFavoriteWillRemove_ = -1;
    QVariantList restoreFavoriteApps_;
    std::vector<DashboardNotify> notifies_;

    int pressArea_ = -1;
    QPoint pressGlobal_;
    QRect pressFrame_;
    bool pressing_ = false;
};
