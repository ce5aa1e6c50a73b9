// The dashboard's own view: the content of the main window while a phone is connected. A header
// (title, device name, connection icon, more, minimise and close buttons; cancel and done while
// tiles are reordered), the favourite grid, the notification list and, below the dashboard, the
// hosts of the drop zone and the music panel. It lays its parts out at fixed places and feeds the
// pointer's press, move and release on its edges and title to the controller's handlers; the
// controller answers with the window frame, which is applied to the view's window.
//
// Threads: main thread.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "dashboard/DashBoardViewController.h"
#include "dashboard/DashboardWidgets.h"

class DashboardStatusLabels;
class WifiSignalSource;

class DashboardView : public QWidget {
    Q_OBJECT
public:
    // Header height and the grid's place (the grid's top is 44 points below the header's top).
    static constexpr int kMargin = 8;
    static constexpr int kHeaderHeight = 52;
    static constexpr int kGridX = 17;
    static constexpr int kDefaultHeight = 330;
    static constexpr int kBottomGrip = 18;
    // The drop zone below the notification list (20 points while collapsed: its button row) and
    // the music panel.
    static constexpr int kDragDropHeight = 110;
    static constexpr int kDragDropCollapsedHeight = 20;
    static constexpr int kMusicHeight = 100;

    DashboardView(DashBoardViewController& dashboard, QWidget* parent = nullptr);
    ~DashboardView() override;

    // The hover labels over the title and the connection icon (none until given).
    void setStatusLabels(LoomWireTimer& timer, const WifiSignalSource& signal);
    // The more menu's commands (the dashboard's actions by default) and the frame a drag ends
    // with (saved by the host).
    void setMoreMenuAction(std::function<void(MoreMenu::Command)> action) { moreAction_ = std::move(action); }
    void setMoreMenuConnectionType(std::function<qint64()> type) { connectionType_ = std::move(type); }
    void setDragEnded(std::function<void(const QRect&)> fn) { dragEnded_ = std::move(fn); }

    void setDeviceName(const QString& name);
    QString deviceName() const { return deviceNameLabel_->text(); }

    // ---- parts ----
    QLabel* titleText() const { return titleText_; }
    QLabel* deviceNameLabel() const { return deviceNameLabel_; }
    QLabel* wifiImage() const { return wifiImage_; }
    QPushButton* moreButton() const { return moreButton_; }
    QPushButton* minimizeButton() const { return minimizeButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* cancelReorderButton() const { return cancelReorderButton_; }
    QPushButton* doneReorderButton() const { return doneReorderButton_; }
    QWidget* colorChangeView() const { return colorChangeView_; }
    FavouriteGridView* grid() const { return grid_; }
    DashboardNotificationListView* notifications() const { return notifications_; }
    DashboardStatusLabels* statusLabels() const { return statusLabels_.get(); }

    // ---- more menu ----
    // Opens the menu at the more button, or closes it when open.
    void moreButtonClick();
    MoreMenuController* moreMenu() const { return moreMenu_; }
    // Where the menu opens: 10 points left of the more button and 5 below it (screen coordinates).
    QPoint moreMenuPosition() const;

    // ---- views below the dashboard: the file drop zone and the music panel's host ----
    void addDragDropViewToDashboard();
    void removeDragDropViewToDashboard();
    // The drop zone's show/hide button.
    void resizeDragDropViewToDashboard();
    QWidget* dragdropNewView() const { return dragDrop_; }
    void setupPlayMusicView(bool open);
    bool isOpenMusicPlayer() const { return isOpenMusicPlayer_; }
    QWidget* playMusicView() const { return playMusic_; }

    // ---- edit mode ----
    // Shows the edit mode's header (cancel and done instead of the window buttons, the tinted
    // overlay) or the normal one.
    void updateEditMode();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();
    void applyWindowFrame(const QRect& frame);
    void runMoreCommand(MoreMenu::Command command);

    DashBoardViewController& dashboard_;
    QWidget* header_;
    QLabel* titleText_;
    QLabel* deviceNameLabel_;
    QLabel* wifiImage_;
    QPushButton* moreButton_;
    QPushButton* minimizeButton_;
    QPushButton* closeButton_;
    QPushButton* cancelReorderButton_;
    QPushButton* doneReorderButton_;
    QWidget* colorChangeView_;
    FavouriteGridView* grid_;
    DashboardNotificationListView* notifications_;
    QPointer<MoreMenuController> moreMenu_;
    std::unique_ptr<DashboardStatusLabels> statusLabels_;
    std::function<void(MoreMenu::Command)> moreAction_;
    std::function<qint64()> connectionType_;
    std::function<void(const QRect&)> dragEnded_;
    QWidget* dragDrop_;
    QPushButton* dragDropToggle_;
    QWidget* playMusic_;
    bool dragDropShown_ = false;
    bool isOpenMusicPlayer_ = false;
    bool pressing_ = false;
};
