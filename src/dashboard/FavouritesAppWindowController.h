// The favourites picker: a window listing the phone's apps that are not on the dashboard yet,
// from which the user chooses as many as the dashboard has free places (15 tiles at most). The
// title counts the chosen apps against the free places; add is enabled for one to that many.
// While the phone's app icons have not arrived it shows a loading mark and refreshes on
// "DOWNLOADED_ICON".
//
// Threads: main thread.
#pragma once

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVariantList>
#include <QWidget>
#include <functional>

#include "foundation/NotificationCenter.h"

// What the picker asks of its owner (the dashboard's side of the main window controller).
class FavouriteAppWindowDelegate {
public:
    virtual ~FavouriteAppWindowDelegate() = default;
    // The phone's app list.
    virtual QVariantList getFavourtieAppInfor() { return {}; }
    // The chosen entries, in the order shown.
    virtual void addFavoriteApps(const QVariantList&) {}
    // The dashboard's current tiles.
    virtual QVariantList getOldFavoriteApps() { return {}; }
    // The phone's app icons have arrived.
    virtual bool isLoadedIcon() const { return true; }
};

class FavouritesAppWindowController : public QWidget {
    Q_OBJECT
public:
    explicit FavouritesAppWindowController(FavouriteAppWindowDelegate& delegate, QWidget* parent = nullptr);
    ~FavouritesAppWindowController() override;

    // Opens the picker for a dashboard holding `oldFavourites`.
    void addFavouritesAppIntoDashBoard(const QVariantList& oldFavourites);
    void checkDoneLoad();
    void didSyncFavoriteApps();
    void didClickOkButton();
    void didClickCancelButton();
    void didClickCloseButton();
    bool wasCanceled() const { return cancelled_; }

    const QVariantList& listApp() const { return listApp_; }
    void setListApp(const QVariantList& apps);
    int itemsLimit() const { return itemsLimit_; }
    QListView* iconsCollectionView() const { return grid_; }
    QLabel* titleWindow() const { return title_; }
    QPushButton* addFavoriteAppButton() const { return add_; }
    QLabel* cycleView() const { return cycle_; }

private:
    void reloadGrid();
    void selectionChanged();

    FavouriteAppWindowDelegate& delegate_;
    QVariantList listApp_;
    QStandardItemModel model_;
    QLabel* title_;
    QLabel* cycle_;
    QListView* grid_;
    QPushButton* add_;
    QPushButton* cancel_;
    QPushButton* close_;
    int itemsLimit_ = 0;
    bool cancelled_ = false;
    QRect centerFrame_;
    NotificationObserverSet observers_;
};
