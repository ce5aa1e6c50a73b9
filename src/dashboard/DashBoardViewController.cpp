#include "dashboard/DashBoardViewController.h"

#include "foundation/Localized.h"
#include "foundation/VynDeskLogger.h"

using namespace FavouriteList;

DashBoardViewController::DashBoardViewController(DashBoardCore& core, DashboardActions& actions,
                                                 QObject* parent)
    : QObject(parent), core_(core), actions_(actions) {
    connect(&model_, &FavouriteListModel::iconsChanged, this, &DashBoardViewController::listChanged);
}

DashBoardViewController::~DashBoardViewController() {
    observers_.clear();
    core_.setIsHotspotWorking(false);
}

void DashBoardViewController::registerNotification() {
    QPointer<DashBoardViewController> self(this);
    observers_.add(DashboardNotification::ENABLE_PTL, [self](const Notification&) {
        if (self) {
            self->actionPhoneMirroring();
        }
    });
    observers_.add(DashboardNotification::ENABLE_KMS, [self](const Notification&) {
        if (self) {
            self->enableKMSClick();
        }
    });
}

void DashBoardViewController::actionPhoneMirroring() {
    core_.closeFullScreenIfActive();
    actions_.setSelectedApp(0);
    actions_.handleSelectedFavouriteAppWithPackage({});
}

void DashBoardViewController::enableKMSClick() {
    actions_.enableKMSClick();
}

void DashBoardViewController::enableHotspotClick() {
    actions_.enableHotspotClick();
}

void DashBoardViewController::scanForDevicesClick() {
    actions_.scanForDevicesClick();
}

// ---- favourites ----

void DashBoardViewController::setIcons(const QVariantList& icons) {
    model_.setIcons(icons);
}

void DashBoardViewController::listChanged() {
    core_.setIsOnDashboard(model_.icons());
    updateViewDashBoard();
    emit iconsChanged();
}

void DashBoardViewController::updateViewDashBoard() {
    const int n = static_cast<int>(model_.icons().size());
    switch (gridChange(n, isExpanded_)) {
        case GridChange::Collapse:
            sizes_.updateSubView(2 * kRowHeight, kRowHeight);
            windowFrame_.setHeight(windowFrame_.height() - kRowHeight);
            isExpanded_ = false;
            emit expandedChanged(false);
            emit windowFrameChanged(windowFrame_);
            break;
        case GridChange::Expand:
            // No room on the screen for the second row: the top edge comes down by a row first,
            // so the window keeps its height.
            if (canResize_ && !canResize_(kRowHeight)) {
                windowFrame_ = DashboardGeometry::frameWithResizeArea(1, windowFrame_, QPoint(0, kRowHeight),
                                                                      sizes_.minSize());
                sizes_.setHeight(windowFrame_.height());
            }
            sizes_.updateSubView(kRowHeight, 2 * kRowHeight);
            windowFrame_.setHeight(windowFrame_.height() + kRowHeight);
            isExpanded_ = true;
            emit expandedChanged(true);
            emit windowFrameChanged(windowFrame_);
            break;
        case GridChange::None:
            break;
    }
}

void DashBoardViewController::storeList() {
    actions_.storeUserCustomize(model_.icons());
}

void DashBoardViewController::canRunApp(bool flag) {
    canRunApp_ = flag;
    const int n = static_cast<int>(model_.icons().size());
    if (flag && indexOfDelayApp_ >= 0 && indexOfDelayApp_ < n - 1) {
        const QVariantMap entry = model_.icons()[indexOfDelayApp_].toMap();
        indexOfDelayApp_ = -1;
        actions_.handleSelectedFavouriteAppWithPackage(entry);
    }
}

void DashBoardViewController::setSelectedFavouriteApp(int row) {
    const QVariantList& list = model_.icons();
    if (row < 0 || row >= list.size() || model_.allowEdit()) {
        return;
    }
    const QVariantMap entry = list[row].toMap();
    actions_.setSelectedApp(tagOf(entry));
    if (!canRunApp_) {
        indexOfDelayApp_ = row;
    }
    actions_.handleSelectedFavouriteAppWithPackage(entry);
}

void DashBoardViewController::addFavoriteApps(const QVariantList& records) {
    QVariantList list = model_.icons();
    if (!FavouriteList::addFavoriteApps(list, records)) {
        return;
    }
    model_.setIcons(list);
    storeList();
}

FavouriteList::MenuState DashBoardViewController::showFavoriteMenu(int row, bool pickerVisible) {
    const int n = static_cast<int>(model_.icons().size());
    if (row >= 0 && row < n) {
        indexFavoriteWillRemove_ = row;
    }
    return menuState(row, n, model_.allowEdit(), isLoaded_, pickerVisible);
}

void DashBoardViewController::deleteFavoriteApp() {
    QVariantList list = model_.icons();
    // The list may have changed while the menu was up: a stale index removes nothing.
    if (indexFavoriteWillRemove_ >= 3 && deleteAt(list, indexFavoriteWillRemove_)) {
        model_.setIcons(list);
    } else {
        VYN_LOG("favourite menu index %d no longer names an app tile", indexFavoriteWillRemove_);
    }
    storeList();
}

void DashBoardViewController::deleteSelectedFavouriteApp(const QString& name) {
    QVariantList list = model_.icons();
    if (deleteByName(list, name)) {
        model_.setIcons(list);
        storeList();
    }
}

void DashBoardViewController::setCanEditItem() {
    const bool entering = !model_.allowEdit();
    model_.setAllowEdit(entering);
    if (entering) {
        restoreFavoriteApps_ = model_.icons();
    }
    emit editModeChanged(entering);
}

void DashBoardViewController::cancelReorderFavoriteApps() {
    if (!model_.allowEdit()) {
        return;
    }
    const QVariantList restore = restoreFavoriteApps_;
    restoreFavoriteApps_.clear();
    model_.setAllowEdit(false);
    model_.setIcons(restore);
    emit editModeChanged(false);
}

void DashBoardViewController::doneReorderFavoriteApps() {
    if (!model_.allowEdit()) {
        return;
    }
    model_.setAllowEdit(false);
    storeList();
    restoreFavoriteApps_.clear();
    emit editModeChanged(false);
}

// ---- sizes and pointer ----

void DashBoardViewController::addSubView(double height) {
    sizes_.addOwnSubView(height);
    windowFrame_.setHeight(sizes_.height());
    emit windowFrameChanged(windowFrame_);
}

void DashBoardViewController::removeSubView(double height) {
    sizes_.removeOwnSubView(height);
    windowFrame_.setHeight(sizes_.height());
    emit windowFrameChanged(windowFrame_);
}

void DashBoardViewController::resizeDragDropSubView(double height) {
    sizes_.resizeDragDropSubView(height);
    windowFrame_.setHeight(sizes_.height());
    emit windowFrameChanged(windowFrame_);
}

void DashBoardViewController::mousePress(const QPoint& viewPos, const QPoint& globalPos) {
    pressArea_ = DashboardGeometry::resizeAreaWithPoint(viewPos, viewSize(), titleRect_, iconRect_);
    pressGlobal_ = globalPos;
    pressFrame_ = windowFrame_;
    pressing_ = true;
}

void DashBoardViewController::mouseMove(const QPoint& globalPos) {
    if (!pressing_) {
        return;
    }
    const QPoint delta = globalPos - pressGlobal_;
    QRect next = pressFrame_;
    if (DashboardGeometry::areaMovesWindow(pressArea_)) {
        next.moveTopLeft(pressFrame_.topLeft() + delta);
    } else {
        next = DashboardGeometry::frameWithResizeArea(pressArea_, pressFrame_, delta, sizes_.minSize());
    }
    if (next != windowFrame_) {
        windowFrame_ = next;
        sizes_.setHeight(next.height());
        emit windowFrameChanged(windowFrame_);
    }
}

void DashBoardViewController::mouseRelease() {
    pressing_ = false;
}

// ---- notifications ----

void DashBoardViewController::setNotifies(const std::vector<DashboardNotify>& notifies) {
    notifies_ = notifies;
    emit notifiesChanged();
}

void DashBoardViewController::executeAppIsSelected(int row) {
    if (row >= 0 && row < static_cast<int>(notifies_.size())) {
        const DashboardNotify entry = notifies_[row];
        if (NotificationList::isAddressPackage(entry.packageName)) {
            // Only a web address leaves for the browser: the phone's text could name anything.
            if (const auto url = NotificationList::sharedAddress(entry.description)) {
                core_.openUrl(*url);
            } else {
                VYN_LOG("shared address is not an http or https URL; not opened");
            }
            notifies_.erase(notifies_.begin() + row);
            emit notifiesChanged();
        } else {
            core_.launchAppWithNotify(entry);
        }
        core_.postLaunchAppMessage(NotificationList::launchInfo(entry));
    }
    core_.changeTrayIconNormal();
}

void DashBoardViewController::removeNotification(const QString& rowIdentifier) {
    const auto row = NotificationList::rowFromIdentifier(rowIdentifier, static_cast<int>(notifies_.size()));
    if (!row) {
        VYN_LOG("notification row %s no longer in the list", qPrintable(rowIdentifier));
        return;
    }
    core_.postLaunchAppMessage(NotificationList::removalInfo(notifies_[*row]));
    notifies_.erase(notifies_.begin() + *row);
    emit notifiesChanged();
}

void DashBoardViewController::clearAllNotifications() {
    notifies_.clear();
    core_.clearAllNotification();
    emit notifiesChanged();
}

NotificationList::ExpandChoice DashBoardViewController::initExpandableView(const QString& rowIdentifier,
                                                                           bool wrapped) {
    const auto row = NotificationList::rowFromIdentifier(rowIdentifier, static_cast<int>(notifies_.size()));
    if (!row) {
        return {};
    }
    const auto choice = NotificationList::chooseExpandView(notifies_[*row], wrapped);
    if (choice.view == NotificationList::ExpandView::Reply) {
        core_.setNotifyIsSent(notifies_[*row]);
    }
    return choice;
}

// ---- more menu and labels ----

MoreMenu::Menu DashBoardViewController::moreMenu(qint64 connectionType) const {
    MoreMenu::Inputs in;
    in.isUSB = core_.connectionTypeText() == kConnectionTypeUSB;
    in.simState = core_.simState();
    in.isStartAE = core_.isStartAE();
    in.isHotspotWorking = core_.isHotspotWorking();
    in.connectionType = connectionType;
    in.hotspotState = core_.hotspotState();
    in.deviceHotspotStatus = core_.deviceHotspotStatus();
    return MoreMenu::build(in, [](const QString& key) { return localized(key); });
}

void DashBoardViewController::moreMenuCommand(MoreMenu::Command command) {
    switch (command) {
        case MoreMenu::Command::EnableKMS:
            enableKMSClick();
            break;
        case MoreMenu::Command::EnableHotspot:
            enableHotspotClick();
            break;
        case MoreMenu::Command::ScanForDevices:
            scanForDevicesClick();
            break;
        case MoreMenu::Command::Settings:
            core_.showSettingWC();
            break;
        case MoreMenu::Command::IncomingFile:
            core_.runFileTransferSelectedWithTag(1);
            break;
        case MoreMenu::Command::Information:
            actions_.setShowMoreDrop(false);
            core_.showAboutPopup();
            break;
        case MoreMenu::Command::Help:
            actions_.setShowMoreDrop(false);
            core_.showHelpPopup();
            break;
        case MoreMenu::Command::FaqsAndTips:
            core_.faqsandtipsShow();
            break;
        default:
            break;
    }
}

QString DashBoardViewController::signalText(int rssiDbm) const {
    return localized(MoreMenu::signalKey(core_.connectionTypeText() == kConnectionTypeWifi, rssiDbm));
}

void DashBoardViewController::postBatteryInfo(const QString& deviceName) const {
    NotificationCenter::defaultCenter().post(
        DashboardNotification::BatteryInfo, {},
        MoreMenu::batteryInfo(deviceName, core_.getBatteryPercent(), core_.connectionTypeText(),
                              core_.connectionTypeText() == kConnectionTypeWifi, core_.wifiSignalQuality()));
}
