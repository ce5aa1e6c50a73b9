#include "dashboard/FavouritesAppWindowController.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QVBoxLayout>

#include "dashboard/FavouriteList.h"
#include "foundation/Localized.h"

FavouritesAppWindowController::FavouritesAppWindowController(FavouriteAppWindowDelegate& delegate,
                                                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      delegate_(delegate),
      title_(new QLabel(this)),
      cycle_(new QLabel(localized(QStringLiteral("TLK_LOADING")), this)),
      grid_(new QListView(this)),
      add_(new QPushButton(localized(QStringLiteral("TLK_ADD")), this)),
      cancel_(new QPushButton(localized(QStringLiteral("TLK_CANCEL")), this)),
      close_(new QPushButton(QStringLiteral("x"), this)) {
    setObjectName(QStringLiteral("FavouritesAppWindow"));
    setWindowTitle(localized(QStringLiteral("TLK_ADD_FAVORITES")));
    title_->setTextFormat(Qt::PlainText);
    close_->setObjectName(QStringLiteral("closeFavouriteWindowButton"));
    grid_->setViewMode(QListView::IconMode);
    grid_->setSelectionMode(QAbstractItemView::MultiSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setGridSize(QSize(80, 80));
    grid_->setResizeMode(QListView::Adjust);
    grid_->setAttribute(Qt::WA_MacShowFocusRect, false);
    grid_->setModel(&model_);
    // Item views draw their text as plain text: app names from the phone stay literal.
    auto* top = new QHBoxLayout;
    top->addWidget(title_, 1);
    top->addWidget(close_);
    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    foot->addWidget(cancel_);
    foot->addWidget(add_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(cycle_);
    layout->addWidget(grid_, 1);
    layout->addLayout(foot);
    resize(420, 360);

    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FavouritesAppWindowController::selectionChanged);
    connect(grid_, &QListView::doubleClicked, this, &FavouritesAppWindowController::didClickOkButton);
    connect(add_, &QPushButton::clicked, this, &FavouritesAppWindowController::didClickOkButton);
    connect(cancel_, &QPushButton::clicked, this, &FavouritesAppWindowController::didClickCancelButton);
    connect(close_, &QPushButton::clicked, this, &FavouritesAppWindowController::didClickCloseButton);
    observers_.add(QStringLiteral("DOWNLOADED_ICON"), [this](const Notification&) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                didSyncFavoriteApps();
                cycle_->hide();
            },
            Qt::AutoConnection);
    });
    checkDoneLoad();
    add_->setEnabled(false);
    selectionChanged();
    centerFrame_ = geometry();
}

FavouritesAppWindowController::~FavouritesAppWindowController() {
    observers_.clear();
}

void FavouritesAppWindowController::checkDoneLoad() {
    cycle_->setVisible(!delegate_.isLoadedIcon());
}

void FavouritesAppWindowController::addFavouritesAppIntoDashBoard(const QVariantList& oldFavourites) {
    cancelled_ = false;
    add_->setEnabled(false);
    itemsLimit_ = FavouriteList::itemsLimit(static_cast<int>(oldFavourites.size()));
    didSyncFavoriteApps();
    show();
    raise();
}

void FavouritesAppWindowController::didSyncFavoriteApps() {
    listApp_ = FavouriteList::pickerApps(delegate_.getFavourtieAppInfor(), delegate_.getOldFavoriteApps());
    reloadGrid();
}

void FavouritesAppWindowController::setListApp(const QVariantList& apps) {
    listApp_ = apps;
    reloadGrid();
}

void FavouritesAppWindowController::reloadGrid() {
    model_.clear();
    for (const QVariant& v : listApp_) {
        const QVariantMap app = v.toMap();
        auto* item = new QStandardItem(app.value(FavouriteList::kName).toString());
        item->setToolTip(app.value(FavouriteList::kName).toString());
        const QVariant icon = app.value(FavouriteList::kIcon);
        if (icon.canConvert<QImage>() && !icon.value<QImage>().isNull()) {
            item->setIcon(QPixmap::fromImage(icon.value<QImage>()));
        }
        model_.appendRow(item);
    }
    grid_->clearSelection();
    selectionChanged();
}

void FavouritesAppWindowController::selectionChanged() {
    const int selected = static_cast<int>(grid_->selectionModel()->selectedIndexes().size());
    add_->setEnabled(FavouriteList::addEnabled(itemsLimit_, selected));
    title_->setText(
        FavouriteList::pickerTitle(localized(QStringLiteral("TLK_ADD_FAVORITES")), selected, itemsLimit_));
}

void FavouritesAppWindowController::didClickOkButton() {
    // A double click adds too, so the count is checked here as well as on the button.
    const QModelIndexList rows = grid_->selectionModel()->selectedRows();
    if (!FavouriteList::addEnabled(itemsLimit_, static_cast<int>(rows.size()))) {
        return;
    }
    QList<int> order;
    for (const QModelIndex& i : rows) {
        order << i.row();
    }
    std::sort(order.begin(), order.end());
    QVariantList chosen;
    for (int row : order) {
        if (row >= 0 && row < listApp_.size()) {
            chosen << listApp_[row];
        }
    }
    delegate_.addFavoriteApps(chosen);
    hide();
    setGeometry(centerFrame_);
}

void FavouritesAppWindowController::didClickCancelButton() {
    hide();
    setGeometry(centerFrame_);
}

void FavouritesAppWindowController::didClickCloseButton() {
    cancelled_ = true;
    hide();
    setGeometry(centerFrame_);
}
