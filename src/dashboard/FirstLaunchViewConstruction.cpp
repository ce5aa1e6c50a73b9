// The first-launch view built in code: every page, its controls and their frames, put into the
// controller's content view.
#include "dashboard/FirstLaunchViewController.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include "dashboard/CustomPinTextField.h"
#include "dashboard/FirstLaunchViewHelpers.h"
#include "widgets/AnimationViews.h"
#include "widgets/LoomWireViewBase.h"
#include "widgets/MTButton.h"
#include "widgets/MTButtonCell.h"
#include "widgets/SkinImage.h"

namespace {

MTButton* dashboardButton(QWidget* parent, int type) {
    auto* button = new MTButton(parent);
    auto cell = std::make_unique<MTDashBoardButtonCell>();
    cell->setDashBoardType(type);
    button->setCell(std::move(cell));
    button->resize(24, 24);
    return button;
}

MTButton* gradientButton(QWidget* parent) {
    auto* button = new MTButton(parent);
    auto cell = std::make_unique<MTGradientRectButton>();
    cell->setGradientRectType(1);
    button->setCell(std::move(cell));
    button->resize(120, 28);
    return button;
}

QLabel* label(QWidget* parent, const QRect& frame, int pointSize = 12) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setGeometry(frame);
    QFont font = l->font();
    font.setPointSize(pointSize);
    l->setFont(font);
    return l;
}

QWidget* separator(QWidget* parent, const QRect& frame) {
    auto* line = new QWidget(parent);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(229, 229, 229));
    line->setPalette(palette);
    line->setGeometry(frame);
    return line;
}

QLabel* imageView(QWidget* parent, const QString& name, const QRect& frame) {
    auto* view = new QLabel(parent);
    view->setGeometry(frame);
    view->setAlignment(Qt::AlignCenter);
    if (!name.isEmpty()) {
        view->setPixmap(QPixmap::fromImage(SkinImage::named(name)));
    }
    return view;
}

}  // namespace

using firstlaunch::kContainerHeight;
using firstlaunch::kGuideWidth;
using firstlaunch::kHeaderHeight;
using firstlaunch::kPageHeight;
using firstlaunch::kWidth;

template <typename T>
T* FirstLaunchViewController::own(T* widget) {
    owned_.emplace_back(widget);
    return widget;
}

// ---- the view (what an interface file would hold) ----

void FirstLaunchViewController::buildView() {
    contentView_ = own(new LoomWireViewBase);
    contentView_->resize(kWidth, kHeaderHeight + kContainerHeight);
    contentView_->installEventFilter(this);

    titleTL_ = label(contentView_, QRect(12, 8, 180, 20), 13);
    wifiSignal_ = imageView(contentView_, QString(), QRect(kWidth - 120, 6, 22, 22));
    moreButton_ = dashboardButton(contentView_, 0);
    moreButton_->move(kWidth - 90, 5);
    minimizeButton_ = dashboardButton(contentView_, 1);
    minimizeButton_->move(kWidth - 62, 5);
    closeButton_ = dashboardButton(contentView_, 2);
    closeButton_->move(kWidth - 34, 5);
    connect(moreButton_, &MTButton::clicked, this, &FirstLaunchViewController::didClickMoreButton);
    connect(minimizeButton_, &MTButton::clicked, this, &FirstLaunchViewController::didClickMinimizeButton);
    connect(closeButton_, &MTButton::clicked, this, &FirstLaunchViewController::didClickCloseButton);

    mainFirstLaunchView_ = new QWidget(contentView_);
    mainFirstLaunchView_->setGeometry(0, kHeaderHeight, kWidth, kContainerHeight);

    // Start page.
    firstLaunchView_ = own(new QWidget);
    firstLaunchView_->resize(kWidth, kContainerHeight - 126);
    insideImage_ =
        imageView(firstLaunchView_, QStringLiteral("first_launch_img_inside"), QRect(112, 20, 120, 90));
    outsideImage_ =
        imageView(firstLaunchView_, QStringLiteral("first_launch_img_outside"), QRect(112, 20, 120, 90));
    syncSequenceImage_ = new TLKSequenceImageView(firstLaunchView_);
    syncSequenceImage_->setGeometry(148, 120, 48, 48);
    firstLaunchStartContext_ = label(firstLaunchView_, QRect(20, 176, kWidth - 40, 40));
    firstLaunchStartContext_->setAlignment(Qt::AlignCenter);
    scanButton_ = gradientButton(firstLaunchView_);
    scanButton_->setGeometry((kWidth - 140) / 2, 240, 140, 30);
    connect(scanButton_, &MTButton::clicked, this, &FirstLaunchViewController::didClickScanButton);

    // The animation strip above the pages.
    mainAnimationConnectingView_ = own(new QWidget);
    mainAnimationConnectingView_->resize(kWidth, kContainerHeight - kPageHeight);
    toStartLoomwire_ = label(mainAnimationConnectingView_, QRect(20, 10, kWidth - 40, 40));
    toStartLoomwire_->setAlignment(Qt::AlignCenter);
    arrowSequenceImage_ = new TLKSequenceImageView(mainAnimationConnectingView_);
    arrowSequenceImage_->setGeometry((kWidth - 32) / 2, 60, 32, 32);
    cyclingScanDevice_ = new CyclingImageView(mainAnimationConnectingView_);
    cyclingScanDevice_->setGeometry((kWidth - 32) / 2, 110, 32, 32);
    cyclingScanDevice_->hide();

    // Wi-Fi page strip.
    turnOnWifiView_ = own(new QWidget);
    turnOnWifiView_->resize(kWidth, kContainerHeight - kPageHeight);
    wifiPCAnimation_ = new TLKSequenceImageView(turnOnWifiView_);
    wifiPCAnimation_->setGeometry(40, 40, 120, 90);
    wifiMobileAnimation_ = new TLKSequenceImageView(turnOnWifiView_);
    wifiMobileAnimation_->setGeometry(184, 40, 120, 90);

    // Scanning page: the guide list, and the Wi-Fi controls of page 7.
    deviceScanView_ = own(new QWidget);
    deviceScanView_->resize(kWidth, kPageHeight);
    firstSeperate_ = separator(deviceScanView_, QRect(12, 0, kWidth - 24, 1));
    guideLoomWireView_ = new ExpandableListView(deviceScanView_);
    guideLoomWireView_->setGeometry(12, 2, kGuideWidth, kPageHeight - 2);
    turnOnWifiLabel_ = label(deviceScanView_, QRect(20, 40, kWidth - 40, 60));
    turnOnWifiLabel_->setAlignment(Qt::AlignCenter);
    turnOnWifiButton_ = gradientButton(deviceScanView_);
    turnOnWifiButton_->setGeometry((kWidth - 140) / 2, 120, 140, 30);
    connect(turnOnWifiButton_, &MTButton::clicked, this, &FirstLaunchViewController::turnOnWifi);

    // The guide list's contents.
    openLoomWireGuideView_ = own(new QWidget);
    openLoomWireGuideView_->resize(kGuideWidth, 60);
    scanOpenLoomwireDescription_ = label(openLoomWireGuideView_, QRect(0, 0, kGuideWidth, 56), 11);
    turnOnWifiGuideView_ = own(new QWidget);
    turnOnWifiGuideView_->resize(kGuideWidth, 60);
    scanTurnOnWifiDescription_ = label(turnOnWifiGuideView_, QRect(0, 0, kGuideWidth, 56), 11);

    selectTheDeviceGuideView_ = own(new QWidget);
    selectTheDeviceGuideView_->resize(kGuideWidth, 236);
    scanSelectDeviceDescription_ = label(selectTheDeviceGuideView_, QRect(0, 0, kGuideWidth, 36), 11);
    chooseTypeConnectDescription_ = label(selectTheDeviceGuideView_, QRect(0, 38, kGuideWidth, 20), 11);
    qrCodeImage_ = imageView(selectTheDeviceGuideView_, QString(), QRect(0, 60, 64, 64));
    qrCodeErrorImage_ = imageView(selectTheDeviceGuideView_, QString(), QRect(0, 60, 64, 64));
    qrCodeErrorImage_->hide();
    qrCodeDescription_ = label(selectTheDeviceGuideView_, QRect(72, 60, kGuideWidth - 72, 64), 11);
    pinTitleText_ = label(selectTheDeviceGuideView_, QRect(0, 132, 40, 24));
    editPinText_ = new CustomPinTextField(selectTheDeviceGuideView_);
    editPinText_->setGeometry(44, 132, 70, 24);
    editPinText_->setFrame(false);
    linePinText_ = separator(selectTheDeviceGuideView_, QRect(44, 157, 70, 1));
    lineCenterPinText_ = separator(selectTheDeviceGuideView_, QRect(120, 144, 10, 1));
    editSecondPinText_ = new CustomPinTextField(selectTheDeviceGuideView_);
    editSecondPinText_->setGeometry(136, 132, 70, 24);
    editSecondPinText_->setFrame(false);
    linePinText2_ = separator(selectTheDeviceGuideView_, QRect(136, 157, 70, 1));
    pinCodeDescription_ = label(selectTheDeviceGuideView_, QRect(0, 162, kGuideWidth, 34), 11);
    btnPinConnect_ = gradientButton(selectTheDeviceGuideView_);
    btnPinConnect_->setGeometry(kGuideWidth - 100, 130, 100, 28);
    btnPinConnect_->setEnabled(false);
    fourthSeperate_ = separator(selectTheDeviceGuideView_, QRect(0, 235, kGuideWidth, 1));
    connect(editPinText_, &QLineEdit::textChanged, this, &FirstLaunchViewController::controlTextDidChange);
    // The connect buttons follow every change of either field, typed or set.
    for (CustomPinTextField* field : {editPinText_, editSecondPinText_}) {
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (pinCodeChecker_) {
                pinCodeChecker_->pinFieldsDidChange();
            }
        });
    }
    editPinText_->setOnMouseDown([this] { pinFieldClicked(); });
    editSecondPinText_->setOnMouseDown([this] { pinFieldClicked(); });
    connect(btnPinConnect_, &MTButton::clicked, this, &FirstLaunchViewController::didClickbtnPinConnect);

    // The more-information view under the guides (fixed item).
    moreInforView_ = own(new QWidget);
    moreInforView_->resize(kGuideWidth, 114);
    auto* link = label(moreInforView_, QRect(0, 8, kGuideWidth, 18), 11);
    moreInforButton_ = link;
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
    unableFindDevice_ = gradientButton(moreInforView_);
    unableFindDevice_->setGeometry(0, 32, 160, 28);
    connect(unableFindDevice_, &MTButton::clicked, this, &FirstLaunchViewController::openFindDevicePopup);

    // The find-device popup's own controls.
    findDevicesPopupView_ = own(new QWidget);
    findDevicesPopupView_->resize(kGuideWidth + 24, 300);
    cancelPopupButton_ = dashboardButton(findDevicesPopupView_, 3);
    cancelPopupButton_->move(kGuideWidth, 4);
    btnPinConnectInFindDevicePopUp_ = gradientButton(findDevicesPopupView_);
    btnPinConnectInFindDevicePopUp_->setGeometry(kGuideWidth - 212, 264, 100, 28);
    btnPinConnectInFindDevicePopUp_->setEnabled(false);
    btnPinConnectCancel_ = gradientButton(findDevicesPopupView_);
    btnPinConnectCancel_->setGeometry(kGuideWidth - 100, 264, 100, 28);
    connect(cancelPopupButton_, &MTButton::clicked, this, &FirstLaunchViewController::closeFindDevicePopup);
    connect(btnPinConnectCancel_, &MTButton::clicked, this, &FirstLaunchViewController::closeFindDevicePopup);
    connect(btnPinConnectInFindDevicePopUp_, &MTButton::clicked, this,
            &FirstLaunchViewController::didClickbtnPinConnectInFindDevicePopUp);

    // Device table page.
    availableDeviceView_ = own(new QWidget);
    availableDeviceView_->resize(kWidth, kPageHeight);
    scanningDeviceView_ = new LoomWireSubViewBase(availableDeviceView_, false);
    scanningDeviceView_->setGeometry(12, 0, kWidth - 24, 32);
    availableDeviceLabel_ = label(scanningDeviceView_, QRect(10, 6, kWidth - 60, 20));
    deviceListTableView_ = new QTableWidget(0, 1, availableDeviceView_);
    deviceListTableView_->setGeometry(12, 36, kWidth - 24, kPageHeight - 40);
    deviceListTableView_->horizontalHeader()->hide();
    deviceListTableView_->horizontalHeader()->setStretchLastSection(true);
    deviceListTableView_->verticalHeader()->hide();
    deviceListTableView_->verticalHeader()->setDefaultSectionSize(kDeviceRowHeight);
    deviceListTableView_->setSelectionMode(QAbstractItemView::NoSelection);
    deviceListTableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    deviceListTableView_->setShowGrid(false);
    deviceListTableView_->setIconSize(QSize(32, 32));
    connect(deviceListTableView_, &QTableWidget::cellPressed, this,
            [this](int row, int) { tableViewShouldSelectRow(row); });

    // Recent device page.
    recentlyDeviceView_ = own(new QWidget);
    recentlyDeviceView_->resize(kWidth, kContainerHeight - 175 - (kContainerHeight - kPageHeight));
    recentlyConnectedDevice_ = label(recentlyDeviceView_, QRect(12, 4, kWidth - 24, 20));
    recentlyDeviceLabel_ = new LoomWireSubViewBase(recentlyDeviceView_, false);
    recentlyDeviceLabel_->setGeometry(12, 30, kWidth - 24, 51);
    recentlyDeviceLabel_->setCursor(Qt::PointingHandCursor);
    recentlyDeviceLabel_->installEventFilter(this);
    recentlyDeviceIcon_ = imageView(recentlyDeviceLabel_, QString(), QRect(8, 9, 32, 32));
    recentlyDeviceName_ = label(recentlyDeviceLabel_, QRect(48, 15, kWidth - 90, 20));

    // Connecting page.
    connectingToDeviceView_ = own(new QWidget);
    connectingToDeviceView_->resize(kWidth, kPageHeight);
    deviceNameViaConnectLabel_ = label(connectingToDeviceView_, QRect(20, 40, kWidth - 40, 40));
    deviceNameViaConnectLabel_->setAlignment(Qt::AlignCenter);
    cyclingConnectingToDevice_ = new CyclingImageView(connectingToDeviceView_);
    cyclingConnectingToDevice_->setGeometry(58, 100, 64, 64);
    cyclingConnectingToDevice_->hide();

    // The more drop-down.
    firstLaunchMenuView_ = new DropBoxView(contentView_);
    firstLaunchMenuView_->setWindowFlags(Qt::Popup);
    firstLaunchMenuView_->resize(180, 4 * 30 + 8);
    firstLaunchMenuView_->installEventFilter(this);
    int y = 4;
    for (MTButton** slot : {&settingButton_, &infoButton_, &helpButton_, &fagAndTipsButton_}) {
        *slot = new MTButton(firstLaunchMenuView_);
        auto cell = std::make_unique<DropBoxButtonCell>();
        (*slot)->setCell(std::move(cell));
        (*slot)->setGeometry(4, y, 172, 30);
        y += 30;
    }
    connect(settingButton_, &MTButton::clicked, this, [this] {
        firstLaunchMenuView_->hide();
        services_.actions->openSettingsClick();
    });
    connect(infoButton_, &MTButton::clicked, this, [this] {
        firstLaunchMenuView_->hide();
        services_.actions->openInformationClick();
    });
    connect(helpButton_, &MTButton::clicked, this, [this] {
        firstLaunchMenuView_->hide();
        services_.actions->openHelpClick();
    });
    connect(fagAndTipsButton_, &MTButton::clicked, this, [this] {
        firstLaunchMenuView_->hide();
        services_.actions->openFAQsandTips();
    });
}
