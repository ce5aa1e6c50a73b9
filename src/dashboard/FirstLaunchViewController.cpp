#include "dashboard/FirstLaunchViewController.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>

#include "dashboard/CustomPinTextField.h"
#include "dashboard/FirstLaunchViewControllerText.h"
#include "dashboard/FirstLaunchViewHelpers.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PhoneKeyDefaults.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "widgets/AnimationViews.h"
#include "widgets/LoomWireMainWindow.h"
#include "widgets/LoomWireViewBase.h"
#include "widgets/MTButton.h"
#include "widgets/MTButtonCell.h"
#include "widgets/SkinImage.h"

namespace {

const QColor kLinkBlue(44, 163, 225);  // 0.1725, 0.6392, 0.8824
const QColor kPinTextColour = QColor::fromRgbF(0.19556f, 0.72444f, 1.0f, 0.7f);

void setTitle(MTButton* button, const QString& title) {
    button->setText(title);
    button->cell()->setTitle(title);
}

}  // namespace

using firstlaunch::kContainerHeight;
using firstlaunch::kHintColour;
using firstlaunch::kPageHeight;
using firstlaunch::kWidth;
using firstlaunch::setOpacity;
using firstlaunch::setTextColour;
using firstlaunch::tlk;

FirstLaunchViewController::FirstLaunchViewController(FirstLaunchViewServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    static FirstLaunchActions noActions;
    static WifiSignalSource noSignal;
    static WifiPowerSwitch noPower;
    if (services_.actions == nullptr) {
        services_.actions = &noActions;
    }
    if (services_.wifiSignal == nullptr) {
        services_.wifiSignal = &noSignal;
    }
    if (services_.wifiPower == nullptr) {
        services_.wifiPower = &noPower;
    }
    Q_ASSERT(services_.mainWindowController && services_.timer && services_.settings);
    animationTimer_.setInterval(200);
    connect(&animationTimer_, &QTimer::timeout, this, &FirstLaunchViewController::setAnimation);
    if (services_.makePinChecker) {
        pinCodeChecker_ = services_.makePinChecker(*this);
    }
    buildView();
}

FirstLaunchViewController::~FirstLaunchViewController() {
    stillAlive_ = false;
    dragging_ = false;
    observers_.clear();
    if (guideLoomWireView_) {
        guideLoomWireView_->setDataSource(nullptr);
    }
    pinCodeChecker_.reset();
    animationTimer_.stop();
    if (findDeviceWindow_) {
        delete findDeviceWindow_.data();
    }
    // Pages and guide views may be out of the tree: each goes on its own, the content view last.
    // (The content view is the first one made: it goes last.)
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) {
        delete it->data();
    }
}

QWidget* FirstLaunchViewController::hostWindow() const {
    return contentView_->window();
}

// ---- load ----

void FirstLaunchViewController::awakeFromNib() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    registerNotifications();
    initialize();
    loadTexts();
    applySkins();
    titleTL_->setText(tlk("TLK_TorvaneLoomWire").remove(QStringLiteral("(TVN)")));
    scanOpenLoomwireDescription_->setText(tlk("TLK_SCAN_OPEN_LOOMWIRE_DESCRIPTION"));
    scanTurnOnWifiDescription_->setText(tlk("TLK_SCAN_TURN_ON_WIFI_DESCRIPTION"));
    scanSelectDeviceDescription_->setText(tlk("TLK_SCAN_SELECT_DEVICE_DESCRIPTION"));
    if (scanToConnect_ != nullptr) {
        scanToConnect_->setText(tlk("TLK_SCAN_CONNECT_DEVICE_VIA_USB"));
    }
    turnOnWifiLabel_->setText(tlk("TLK_TURN_ON_WIFI_DESCRIPTION"));
    chooseTypeConnectDescription_->setText(tlk("TLK_SCAN_CONNECTING_OTHER_WAY_TEXT"));
    qrCodeDescription_->setText(tlk("TLK_SCAN_CONNECTING_OTHER_WAY_QRCODE_TEXT"));
    setPinCodeDescription(tlk("TLK_SCAN_CONNECTING_OTHER_WAY_PIN_TEXT"), kHintColour);
    pinTitleText_->setText(tlk("TLK_PIN"));
    setTitle(btnPinConnect_, tlk("TLK_CONNECT"));
    setTitle(btnPinConnectInFindDevicePopUp_, tlk("TLK_CONNECT"));
    setTitle(btnPinConnectCancel_, tlk("TLK_CANCEL"));

    // The first run goes through the start page, which presses the scan button itself.
    if (!services_.settings->boolForKey(QStringLiteral("DID_CLICK_SCAN"))) {
        setFirstLaunchState(StateStartPage);
        setTitle(scanButton_, tlk("TLK_BTN_START"));
    }
    setTextColour(editPinText_, kPinTextColour);
    setTextColour(editSecondPinText_, kPinTextColour);
    contentView_->setViewController(this);
    services_.timer->after(kPinCheckerDelaySeconds, [guard = QPointer<FirstLaunchViewController>(this)] {
        if (guard) {
            guard->startPinChecker();
        }
    });
}

void FirstLaunchViewController::initialize() {
    startAnimationTimer();
    wifiMobileAnimation_->loadingSequenceImagesWithFileNameAndQuantityAndDurationHidden(
        QStringLiteral("first_launch_img_wifi_01"), 28, 1.0, true);
    wifiPCAnimation_->loadingSequenceImagesWithFileNameAndQuantityAndDurationHidden(
        QStringLiteral("first_launch_img_wifi_01"), 28, 1.0, true);
    wifiMobileAnimation_->hide();
    wifiPCAnimation_->hide();

    setTitle(settingButton_, tlk("TLK_SETTINGS"));
    setTitle(infoButton_, tlk("TLK_LOOMWIRE_INFO"));
    setTitle(helpButton_, tlk("TLK_MENU_HELP"));
    setTitle(fagAndTipsButton_, tlk("TLK_MORE_FAQ_AND_TIPS"));
    setTitle(turnOnWifiButton_, tlk("TLK_ON_WIFI"));

    if (services_.settings->boolForKey(QStringLiteral("DID_CLICK_SCAN"))) {
        scanButton_->hide();
        services_.mainWindowController->willConnectDevice();
        const int rssi = services_.wifiSignal->rssiValue();
        setFirstLaunchState(rssi != 0 ? services_.mainWindowController->recentlyState() : StateWifiOff);
    }

    deviceLists_.clear();
    addedDevicesLocation_.clear();
    runAutoConnection_ = true;

    syncSequenceImage_->loadingSequenceImagesWithFileNameAndQuantityAndDurationHidden(
        QStringLiteral("launch_sync_00"), 4, 1.0, false);
    syncSequenceImage_->startCycling();
    arrowSequenceImage_->loadingSequenceImagesWithFileNameAndQuantityAndDurationHidden(
        QStringLiteral("arrow_00"), 17, 1.0, false);
    arrowSequenceImage_->startCycling();

    auto* link = static_cast<QLabel*>(moreInforButton_);
    QFont font = link->font();
    font.setPointSize(11);
    font.setUnderline(true);
    link->setFont(font);
    setTextColour(link, kLinkBlue);
    link->setText(tlk("TLK_CLICK_MORE_INFORMATION"));
    ignoredRow_ = -1;
}

void FirstLaunchViewController::loadTexts() {
    recentlyConnectedDevice_->setText(tlk("TLK_RECENTLY_CONNECTED_DEVICE"));
    setTitle(unableFindDevice_, tlk("TLK_FIND_DEVICE"));
    firstLaunchStartContext_->setText(tlk("TLK_FIRST_LAUNCHER_START_CONTEXT"));
    // A long start text gets one and a half lines' room more.
    const QFontMetrics metrics(firstLaunchStartContext_->font());
    if (metrics.horizontalAdvance(firstLaunchStartContext_->text()) > 2 * firstLaunchStartContext_->width()) {
        firstLaunchStartContext_->resize(firstLaunchStartContext_->width(),
                                         int(firstLaunchStartContext_->height() * 1.5));
    }
}

void FirstLaunchViewController::applySkins() {
    contentView_->setBorderWithImageFileName(QStringLiteral("dash_title_frame"));
    setTitle(moreButton_, QString());
    moreButton_->setToolTip(tlk("TLK_TITLE_MORE"));
    scanningDeviceView_->setBackgroundWithImage(QStringLiteral("btn_bg_nor"), false);
    recentlyDeviceLabel_->setBackgroundWithImage(QStringLiteral("btn_bg_nor"), false);
}

void FirstLaunchViewController::registerNotifications() {
    observers_.clear();
    observers_.add(QStringLiteral("OPENLOOMWIRE"), [this](const Notification&) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (QWidget* window = hostWindow(); window && window != contentView_) {
                    window->raise();
                    window->activateWindow();
                }
            },
            Qt::AutoConnection);
    });
}

void FirstLaunchViewController::startPinChecker() {
    if (pinCodeChecker_) {
        pinCodeChecker_->checkPinCodePerTimer();
    }
}

void FirstLaunchViewController::saveValueWithKey(const QVariant& value, const QString& key) {
    services_.settings->setValue(key, value);
    services_.settings->synchronize();
}

void FirstLaunchViewController::writeFirstRunDefaults() {
    Settings& s = *services_.settings;
    s.setValue(QStringLiteral("THEFIRSTOPENPTL"), true);
    s.setValue(QStringLiteral("TheFirstOpenDashboard"), true);
    s.setValue(QStringLiteral("AUDIO_PATH_CHANGE_TO_DEVICE"), false);
    s.setValue(QStringLiteral("LOOMWIRE_MODE"), 1);
    s.setValue(QStringLiteral("RegisterAutoConnectDevice"), true);
    // What the login-item layer follows: start at login is on after the first run.
    s.setValue(QStringLiteral("StartAtLogIn"), true);
    s.setValue(QLatin1String(PhoneKeyDefaults::kRightMouseButtonKey),
               PhoneKeyDefaults::kRightMouseButtonFirstRunCode);
    s.setValue(QLatin1String(PhoneKeyDefaults::kMouseWheelButtonKey),
               PhoneKeyDefaults::kMouseWheelButtonFirstRunCode);
    s.synchronize();
}

// ---- page state ----

void FirstLaunchViewController::setFirstLaunchState(int state) {
    firstLaunchState_ = state;
    firstLaunchViewWithState();
}

bool FirstLaunchViewController::isPlaced(const QWidget* page) const {
    return page != nullptr && page->parentWidget() == mainFirstLaunchView_;
}

void FirstLaunchViewController::place(QWidget* page) {
    if (page->parentWidget() != mainFirstLaunchView_) {
        const QPoint at = page->pos();
        page->setParent(mainFirstLaunchView_);
        page->move(at);
    }
    page->show();
}

void FirstLaunchViewController::removePage(QWidget* page) {
    if (page->parentWidget() != nullptr) {
        page->hide();
        page->setParent(nullptr);
    }
}

void FirstLaunchViewController::setLayoutOrigin(QWidget* view, int x, int y) {
    // The layout's y counts from the container's bottom; Qt's from its top.
    view->move(x, kContainerHeight - y - view->height());
}

void FirstLaunchViewController::setLayoutFrame(QWidget* view, int x, int y, int width, int height) {
    view->resize(width, height);
    setLayoutOrigin(view, x, y);
}

void FirstLaunchViewController::firstLaunchViewWithState() {
    // The common part.
    availableDeviceLabel_->setText(tlk("TLK_SCANNING_AVAILABLE_DEVICE"));
    toStartLoomwire_->setText(tlk("TLK_LAUNCHER_TOSTART"));
    const QVariantMap recent = services_.mainWindowController->recentlyDeviceInfo();
    if (findDeviceWindow_) {
        closeFindDevicePopup();
    }
    cyclingConnectingToDevice_->stopCycling();
    arrowSequenceImage_->stopCycling();
    wifiSignal_->show();
    turnOnWifiLabel_->hide();
    guideLoomWireView_->show();
    firstSeperate_->show();
    turnOnWifiButton_->hide();
    wifiMobileAnimation_->stopCycling();
    wifiMobileAnimation_->hide();
    wifiPCAnimation_->stopCycling();
    wifiPCAnimation_->hide();
    setLayoutOrigin(mainAnimationConnectingView_, 0, kPageHeight);

    switch (firstLaunchState_) {
        case StateScanning:
            cyclingScanDevice_->startCycling(QStringLiteral("Loading_00"));
            if (isPlaced(connectingToDeviceView_)) {
                removePage(connectingToDeviceView_);
            }
            removePage(firstLaunchView_);
            removePage(availableDeviceView_);
            removePage(recentlyDeviceView_);
            place(mainAnimationConnectingView_);
            setLayoutOrigin(deviceScanView_, 0, 0);
            place(deviceScanView_);
            arrowSequenceImage_->startCycling();
            guideLoomWireView_->setDataSource(this);
            guideLoomWireView_->reloadData();
            break;
        case StateConnectingToDevice:
        case StateConnectingByPin: {
            removePage(availableDeviceView_);
            removePage(recentlyDeviceView_);
            removePage(deviceScanView_);
            setLayoutOrigin(connectingToDeviceView_, 0, 0);
            place(mainAnimationConnectingView_);
            place(connectingToDeviceView_);
            const bool named = firstLaunchState_ == StateConnectingToDevice;
            deviceNameViaConnectLabel_->setVisible(named);
            cyclingConnectingToDevice_->move(named ? 58 : 172, cyclingConnectingToDevice_->y());
            cyclingScanDevice_->stopCycling();
            cyclingConnectingToDevice_->startCycling(QStringLiteral("vyn_live_connecting_"));
            break;
        }
        case StateWifiDevicesFound:
            scanningDeviceView_->setIsBottom(false);
            removePage(deviceScanView_);
            removePage(recentlyDeviceView_);
            setLayoutFrame(availableDeviceView_, 0, 0, kWidth, kPageHeight);
            place(availableDeviceView_);
            arrowSequenceImage_->startCycling();
            break;
        case StateStartPage:
            scanButton_->show();
            setLayoutOrigin(firstLaunchView_, 0, 126);
            place(firstLaunchView_);
            writeFirstRunDefaults();
            hiddenWifiIcon();
            didClickScanButton();
            break;
        case StateRecentDevice:
            recentlyDeviceIconName_ =
                recent.value(QStringLiteral("NodeDeviceType")).toString() == QLatin1String("MOBILE")
                    ? QStringLiteral("device_list_ic_mobile_recent")
                    : QStringLiteral("device_list_ic_tablet_recent");
            recentlyDeviceIcon_->setPixmap(QPixmap::fromImage(SkinImage::named(recentlyDeviceIconName_)));
            recentlyDeviceName_->setText(recent.value(QStringLiteral("NodeFriendlyName")).toString());
            removePage(deviceScanView_);
            setLayoutFrame(availableDeviceView_, 0, 0, kWidth, kPageHeight);
            setLayoutOrigin(recentlyDeviceView_, 0, 175);
            place(availableDeviceView_);
            place(recentlyDeviceView_);
            arrowSequenceImage_->startCycling();
            break;
        case StateWifiOff:
            wifiSignal_->hide();
            if (isPlaced(connectingToDeviceView_)) {
                removePage(connectingToDeviceView_);
            }
            wifiPCAnimation_->show();
            wifiPCAnimation_->startCycling();
            wifiMobileAnimation_->show();
            wifiMobileAnimation_->startCycling();
            setLayoutOrigin(turnOnWifiView_, 0, kPageHeight);
            toStartLoomwire_->setText(tlk("TLK_ON_WIFI"));
            removePage(firstLaunchView_);
            removePage(availableDeviceView_);
            removePage(recentlyDeviceView_);
            place(turnOnWifiView_);
            setLayoutOrigin(deviceScanView_, 0, 0);
            place(deviceScanView_);
            guideLoomWireView_->hide();
            firstSeperate_->hide();
            turnOnWifiButton_->show();
            turnOnWifiLabel_->show();
            break;
        default:  // 6 and anything else: the common part only
            break;
    }
}

// ---- cross-fade ----

void FirstLaunchViewController::startAnimationTimer() {
    countA_ = 1;
    insideStep_ = 0;
    setOpacity(insideImage_, 0.0);
    setOpacity(outsideImage_, 1.0);
    animationTimer_.start();
}

void FirstLaunchViewController::stopAnimationTimer() {
    animationTimer_.stop();
}

void FirstLaunchViewController::setAnimation() {
    // Fifths of full opacity: 0 -> 1 -> ... -> 5 and back, one step a tick; at the ends the
    // direction turns. A direction of 1 (just started) only leaves from an end.
    if (insideStep_ == 0) {
        insideStep_ = 1;
        countA_ = 2;
    } else if (insideStep_ == 5) {
        insideStep_ = 4;
        countA_ = 0;
    } else if (countA_ == 2) {
        ++insideStep_;
    } else if (countA_ == 0) {
        --insideStep_;
    }
    setOpacity(insideImage_, insideStep_ / 5.0);
    setOpacity(outsideImage_, (5 - insideStep_) / 5.0);
}

std::pair<double, double> FirstLaunchViewController::animationAlphas() const {
    return {opacityOf(insideImage_), opacityOf(outsideImage_)};
}

void FirstLaunchViewController::setQrCodeImage(const QImage& image) {
    qrCodeImage_->setPixmap(image.isNull()
                                ? QPixmap()
                                : QPixmap::fromImage(image.scaled(qrCodeImage_->size(), Qt::KeepAspectRatio,
                                                                  Qt::SmoothTransformation)));
}

void FirstLaunchViewController::setQrCodeImageAlpha(double alpha) {
    setOpacity(qrCodeImage_, alpha);
}

double FirstLaunchViewController::opacityOf(const QWidget* widget) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void FirstLaunchViewController::hiddenWifiIcon() {
    wifiSignal_->hide();
}

// ---- actions ----

void FirstLaunchViewController::didClickScanButton() {
    setFirstLaunchState(StateScanning);
    saveValueWithKey(true, QStringLiteral("DID_CLICK_SCAN"));
    services_.mainWindowController->willConnectDevice();
    scanButton_->hide();
    wifiSignal_->show();
}

void FirstLaunchViewController::didClickMoreButton() {
    if (moreButton_->shownMenu()) {
        return;
    }
    const QPoint at(moreButton_->x() + 3, moreButton_->y() + moreButton_->height());
    firstLaunchMenuView_->move(contentView_->mapToGlobal(at));
    isShowMoreDrop_ = true;
    firstLaunchMenuView_->show();
}

void FirstLaunchViewController::didClickMinimizeButton() {
    minimizeButton_->setCellState(0);
    if (QWidget* window = hostWindow()) {
        window->showMinimized();
    }
}

void FirstLaunchViewController::didClickCloseButton() {
    closeButton_->setCellState(0);
    if (QWidget* window = hostWindow()) {
        window->hide();
    }
}

void FirstLaunchViewController::didClickHelpButton() {
    services_.actions->showHelpPopup();
}

void FirstLaunchViewController::selectedRecentlyDevice() {
    services_.actions->sendRequestConnectToRecentlyDevice();
}

void FirstLaunchViewController::turnOnWifi() {
    services_.wifiPower->setWifiPowerOn(
        [guard = QPointer<FirstLaunchViewController>(this)](bool ok, const QString& error) {
            if (!guard) {
                return;
            }
            if (ok) {
                VYN_LOG("Turn on wifi success!!!");
                guard->setFirstLaunchState(StateScanning);
            } else {
                VYN_LOG("Cannot turn on wifi, err: %s", qPrintable(error));
            }
        });
}

// ---- device table ----

void FirstLaunchViewController::setDeviceLists(const QVariantList& devices) {
    deviceLists_ = devices;
    updateDeviceTable();
}

void FirstLaunchViewController::updateDeviceTable() {
    deviceListTableView_->setRowCount(numberOfRowsInTableView());
    for (int row = 0; row < numberOfRowsInTableView(); ++row) {
        const QVariantMap device = deviceLists_.at(row).toMap();
        const QString image =
            device.value(QStringLiteral("NodeDeviceType")).toString() == QLatin1String("TABLET")
                ? QStringLiteral("device_list_ic_tablet")
                : QStringLiteral("device_list_ic_mobile");
        auto* item = new QTableWidgetItem(QIcon(QPixmap::fromImage(SkinImage::named(image))),
                                          device.value(QStringLiteral("NodeFriendlyName")).toString());
        item->setData(Qt::UserRole, image);
        item->setFlags(Qt::ItemIsEnabled);
        deviceListTableView_->setItem(row, 0, item);
        deviceListTableView_->setRowHeight(row, kDeviceRowHeight);
    }
}

bool FirstLaunchViewController::tableViewShouldSelectRow(int row) {
    if (row != ignoredRow_) {
        services_.actions->didSelectedDevice(row);
    }
    return false;
}

// ---- guide list ----

int FirstLaunchViewController::numberOfViewsInExpandableList(ExpandableListView*) {
    return 3;
}

QWidget* FirstLaunchViewController::expandableListViewAtIndex(ExpandableListView*, int index) {
    switch (index) {
        case 0:
            return openLoomWireGuideView_;
        case 1:
            return turnOnWifiGuideView_;
        case 2:
            // The PIN guide comes back from the find-device popup with its own connect button.
            btnPinConnect_->show();
            fourthSeperate_->show();
            return selectTheDeviceGuideView_;
        default:
            return moreInforView_;
    }
}

QString FirstLaunchViewController::expandableListTitleAtIndex(ExpandableListView*, int index) {
    switch (index) {
        case 0:
            return tlk("TLK_SCAN_OPEN_LOOMWIRE");
        case 1:
            return tlk("TLK_SCAN_TURN_ON_WIFI");
        case 2:
            return tlk("TLK_SCAN_SELECT_DEVICE");
        default:
            return QString();
    }
}

int FirstLaunchViewController::numberOfViewsInFixedList(ExpandableListView*) {
    return 1;
}

QWidget* FirstLaunchViewController::fixedListViewAtIndex(ExpandableListView*, int index) {
    return index == 0 ? moreInforView_ : nullptr;
}

void FirstLaunchViewController::expandableListItemDidToggle(ExpandableListView*) {
    // With every guide folded the more-information view takes the room they leave.
    const bool allFolded = openLoomWireGuideView_->isHidden() && turnOnWifiGuideView_->isHidden() &&
                           selectTheDeviceGuideView_->isHidden();
    moreInforView_->resize(moreInforView_->width(), allFolded ? 114 : 65);
}

// ---- events: the window drag, the links, the drop-down ----

bool FirstLaunchViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == moreInforButton_ && event->type() == QEvent::MouseButtonRelease) {
        services_.actions->faqsandtipsShow();
        return true;
    }
    if (watched == recentlyDeviceLabel_ && event->type() == QEvent::MouseButtonRelease) {
        selectedRecentlyDevice();
        return true;
    }
    if (watched == firstLaunchMenuView_ && event->type() == QEvent::Hide) {
        isShowMoreDrop_ = false;
        return false;
    }
    if (watched != contentView_) {
        return false;
    }
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
        case QEvent::MouseButtonPress:
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            if (isShowMoreDrop_) {
                firstLaunchMenuView_->hide();
                services_.actions->showMoreDrop(false);
            }
            dragging_ = stillAlive_;
            dragStart_ = mouse->globalPosition().toPoint();
            dragWindowFrame_ = hostWindow()->geometry();
            return true;
        case QEvent::MouseMove:
            if (dragging_ && stillAlive_) {
                const QPoint delta = mouse->globalPosition().toPoint() - dragStart_;
                if (auto* main = qobject_cast<LoomWireMainWindow*>(hostWindow())) {
                    main->moveWindowByDragWithDeltaPoint(delta, dragWindowFrame_);
                } else {
                    hostWindow()->move(dragWindowFrame_.topLeft() + delta);
                }
            }
            return dragging_;
        case QEvent::MouseButtonRelease:
            if (!dragging_) {
                return false;
            }
            dragging_ = false;
            if (auto* main = qobject_cast<LoomWireMainWindow*>(hostWindow())) {
                main->setGeometry(main->flexibleFrame(main->geometry()));
            }
            return true;
        default:
            return false;
    }
}
