#include "dashboard/FirstLaunchViewController.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>

#include "dashboard/CustomPinTextField.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/Localized.h"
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

// The view's own texts live in this table; texts it shares with the rest of the application
// fall through to the default one.
const QString kTable = QStringLiteral("FirstLaunchViewController");

QString tlk(const char* key) {
    const QString k = QString::fromLatin1(key);
    return localized(k, k, kTable);
}

constexpr int kWidth = 344;
constexpr int kHeaderHeight = 34;
constexpr int kContainerHeight = 440;
constexpr int kPageHeight = 279;
constexpr int kGuideWidth = 320;

const QColor kLinkBlue(44, 163, 225);  // 0.1725, 0.6392, 0.8824
const QColor kPinTextColour = QColor::fromRgbF(0.19556f, 0.72444f, 1.0f, 0.7f);
const QColor kHintColour = QColor::fromRgbF(0.17255f, 0.63922f, 0.88235f, 1.0f);
constexpr double kDimmedAlpha = 0.45;

void setTitle(MTButton* button, const QString& title) {
    button->setText(title);
    button->cell()->setTitle(title);
}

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

void setTextColour(QWidget* w, const QColor& colour) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    w->setPalette(palette);
}

void setOpacity(QWidget* w, double alpha) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

}  // namespace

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

// ---- PIN page ----

QColor FirstLaunchViewController::pinCodeDescriptionColour() const {
    return pinCodeDescription_->palette().color(QPalette::WindowText);
}

void FirstLaunchViewController::setPinCodeDescription(const QString& text, const QColor& colour) {
    pinCodeDescription_->setText(text);
    setTextColour(pinCodeDescription_, colour);
}

void FirstLaunchViewController::clearFirstResponder() {
    if (QWidget* focus = QApplication::focusWidget(); focus == editPinText_ || focus == editSecondPinText_) {
        focus->clearFocus();
    }
}

void FirstLaunchViewController::didClickbtnPinConnect() {
    if (pinCodeChecker_) {
        pinCodeChecker_->decodePin();
    }
}

void FirstLaunchViewController::didClickbtnPinConnectInFindDevicePopUp() {
    if (pinCodeChecker_) {
        pinCodeChecker_->decodePin();
    }
}

void FirstLaunchViewController::controlTextDidChange() {
    if (editPinText_->text().size() == CustomPinTextField::kMaximumLength) {
        editSecondPinText_->setFocus(Qt::OtherFocusReason);
        editSecondPinText_->selectAll();
    }
}

void FirstLaunchViewController::pinFieldClicked() {
    if (pinCodeDescription_->text() == tlk("TLK_SCAN_CONNECTING_OTHER_WAY_PIN_FAIL")) {
        setPinCodeDescription(tlk("TLK_SCAN_CONNECTING_OTHER_WAY_PIN_TEXT"), kHintColour);
    }
}

QList<QWidget*> FirstLaunchViewController::dimmedControls() const {
    return {chooseTypeConnectDescription_,
            qrCodeDescription_,
            pinCodeDescription_,
            pinTitleText_,
            linePinText_,
            linePinText2_,
            lineCenterPinText_,
            btnPinConnect_};
}

void FirstLaunchViewController::dimOtherContentOfConnectionTab() {
    for (QWidget* w : dimmedControls()) {
        setOpacity(w, kDimmedAlpha);
    }
    editPinText_->setEnabled(false);
    editSecondPinText_->setEnabled(false);
}

void FirstLaunchViewController::enableOtherContentOfConnectionTab() {
    for (QWidget* w : dimmedControls()) {
        setOpacity(w, 1.0);
    }
    editPinText_->setEnabled(true);
    editSecondPinText_->setEnabled(true);
}

void FirstLaunchViewController::openFindDevicePopup() {
    if (findDeviceWindow_) {
        return;
    }
    btnPinConnect_->hide();
    fourthSeperate_->hide();
    selectTheDeviceGuideView_->setParent(findDevicesPopupView_);
    selectTheDeviceGuideView_->move(12, 24);
    selectTheDeviceGuideView_->show();

    // A frameless tool window centred over the content view.
    auto* window = new QWidget(contentView_->window(), Qt::Tool | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->resize(findDevicesPopupView_->size());
    findDevicesPopupView_->setParent(window);
    findDevicesPopupView_->move(0, 0);
    findDevicesPopupView_->show();
    const QPoint anchor = contentView_->mapToGlobal(contentView_->rect().center());
    window->move(anchor - QPoint(window->width() / 2, window->height() / 2));
    findDeviceWindow_ = window;
    window->show();
    window->raise();
    window->activateWindow();
    unableFindDevice_->setEnabled(false);
}

void FirstLaunchViewController::closeFindDevicePopup() {
    unableFindDevice_->setEnabled(true);
    if (findDeviceWindow_) {
        QWidget* window = findDeviceWindow_.data();
        findDeviceWindow_ = nullptr;
        window->hide();
        // The popup's views stay this controller's; the guide view returns at the next reload.
        findDevicesPopupView_->hide();
        findDevicesPopupView_->setParent(nullptr);
        if (selectTheDeviceGuideView_->parentWidget() == findDevicesPopupView_) {
            selectTheDeviceGuideView_->hide();
            selectTheDeviceGuideView_->setParent(nullptr);
        }
        window->deleteLater();
    }
    editPinText_->clear();
    editSecondPinText_->clear();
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
