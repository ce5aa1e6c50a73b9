// The main window's content while no phone is connected: the start page, the scanning page with
// the guide list, the device table, the recent device, the connecting animations, the page that
// asks for Wi-Fi, and the PIN entry with its find-device popup.
//
// Its load is on every connection's road: it ends, once per load, in
// LoomWireMainWindowController::willConnectDevice (which starts the device machinery once per
// process). On the first run (no "DID_CLICK_SCAN") it goes through the start page, which writes
// the first-run defaults and presses the scan button itself; on later runs it calls
// willConnectDevice directly and shows the recent page, or the Wi-Fi page when there is no
// Wi-Fi signal. 0.1 s after the load the PIN checker starts its round.
//
// Pages are placed into `mainFirstLaunchView` and taken out of it by the page state 0..7
// (setFirstLaunchState); every change rebuilds from a common part. The pages' positions are
// kept as the layout gives them from the bottom left of the container and flipped when placed.
//
// Threads: main thread.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "dashboard/DashboardServices.h"
#include "dashboard/ExpandableListView.h"
#include "foundation/NotificationCenter.h"

class CustomPinTextField;
class CyclingImageView;
class DropBoxView;
class LoomWireSubViewBase;
class LoomWireViewBase;
class MTButton;
class QImage;
class QLabel;
class QTableWidget;
class TLKSequenceImageView;

class FirstLaunchViewController : public QObject, public ExpandableListDataSource {
    Q_OBJECT
public:
    // Page states.
    enum State : int {
        StateScanning = 0,
        StateConnectingToDevice = 1,
        StateWifiDevicesFound = 2,
        StateStartPage = 3,
        StateRecentDevice = 4,
        StateConnectingByPin = 5,
        StateNoPage = 6,
        StateWifiOff = 7,
    };
    static constexpr double kPinCheckerDelaySeconds = 0.1;
    static constexpr int kDeviceRowHeight = 51;

    explicit FirstLaunchViewController(FirstLaunchViewServices services, QObject* parent = nullptr);
    ~FirstLaunchViewController() override;

    // The load (the interface's awakeFromNib): builds the view and runs the load path once.
    void awakeFromNib();
    bool isLoaded() const { return loaded_; }

    // The content view (owned; the host window shows it).
    LoomWireViewBase* view() const { return contentView_; }

    // ---- page state ----
    int firstLaunchState() const { return firstLaunchState_; }
    void setFirstLaunchState(int state);
    void firstLaunchViewWithState();

    // ---- called by the main window controller and others ----
    QVariantList deviceLists() const { return deviceLists_; }
    void setDeviceLists(const QVariantList& devices);
    QLabel* deviceNameViaConnectLabel() const { return deviceNameViaConnectLabel_; }
    QLabel* wifiSignal() const { return wifiSignal_; }
    bool isShowMoreDrop() const { return isShowMoreDrop_; }
    bool runAutoConnection() const { return runAutoConnection_; }
    void registerNotifications();
    void startAnimationTimer();
    void stopAnimationTimer();
    // One tick of the cross-fade.
    void setAnimation();
    // The cross-fade's (inside, outside) alphas and direction.
    std::pair<double, double> animationAlphas() const;
    int countA() const { return countA_; }
    bool isAnimationTimerRunning() const { return animationTimer_.isActive(); }
    void hiddenSignalWifi() {}
    void hiddenWifiIcon();
    void saveValueWithKey(const QVariant& value, const QString& key);

    // ---- actions ----
    void didClickScanButton();
    void didClickMoreButton();
    void didClickMinimizeButton();
    void didClickCloseButton();
    void didClickHelpButton();
    void selectedRecentlyDevice();
    void turnOnWifi();

    // ---- device table ----
    QTableWidget* deviceListTableView() const { return deviceListTableView_; }
    int numberOfRowsInTableView() const { return int(deviceLists_.size()); }
    // Always false: a click starts the connection of its row (unless it is the ignored row)
    // and leaves no row selected.
    bool tableViewShouldSelectRow(int row);
    void setIgnoredRow(int row) { ignoredRow_ = row; }
    int ignoredRow() const { return ignoredRow_; }

    // ---- guide list (ExpandableListDataSource) ----
    ExpandableListView* guideLoomWireView() const { return guideLoomWireView_; }
    int numberOfViewsInExpandableList(ExpandableListView* list) override;
    QWidget* expandableListViewAtIndex(ExpandableListView* list, int index) override;
    QString expandableListTitleAtIndex(ExpandableListView* list, int index) override;
    int numberOfViewsInFixedList(ExpandableListView* list) override;
    QWidget* fixedListViewAtIndex(ExpandableListView* list, int index) override;
    void expandableListItemDidToggle(ExpandableListView* list) override;

    // ---- PIN page (what the PIN checker reads and changes) ----
    CustomPinTextField* editPinText() const { return editPinText_; }
    CustomPinTextField* editSecondPinText() const { return editSecondPinText_; }
    MTButton* btnPinConnect() const { return btnPinConnect_; }
    MTButton* btnPinConnectInFindDevicePopUp() const { return btnPinConnectInFindDevicePopUp_; }
    MTButton* unableFindDevice() const { return unableFindDevice_; }
    QLabel* pinCodeDescription() const { return pinCodeDescription_; }
    QColor pinCodeDescriptionColour() const;
    void setPinCodeDescription(const QString& text, const QColor& colour);
    // The PIN fields lose the keyboard focus (no field is left focused after a refusal).
    void clearFirstResponder();
    void didClickbtnPinConnect();
    void didClickbtnPinConnectInFindDevicePopUp();
    void controlTextDidChange();
    void openFindDevicePopup();
    void closeFindDevicePopup();
    QWidget* findDeviceWindow() const { return findDeviceWindow_; }
    void dimOtherContentOfConnectionTab();
    void enableOtherContentOfConnectionTab();
    // The QR area, which the Wi-Fi connectivity's QR code fills: the code's image view (the
    // image is scaled into it) and the image shown when this computer has no address.
    QLabel* qrCodeImage() const { return qrCodeImage_; }
    QLabel* qrCodeErrorImage() const { return qrCodeErrorImage_; }
    void setQrCodeImage(const QImage& image);
    void setQrCodeImageAlpha(double alpha);
    // The controls that dimming changes (for the checks).
    QList<QWidget*> dimmedControls() const;
    static double opacityOf(const QWidget* widget);
    FirstLaunchPinChecker* pinCodeChecker() const { return pinCodeChecker_.get(); }

    // ---- pages and views, by their names (for the host and the checks) ----
    QWidget* mainFirstLaunchView() const { return mainFirstLaunchView_; }
    QWidget* firstLaunchView() const { return firstLaunchView_; }
    QWidget* deviceScanView() const { return deviceScanView_; }
    QWidget* availableDeviceView() const { return availableDeviceView_; }
    QWidget* recentlyDeviceView() const { return recentlyDeviceView_; }
    QWidget* connectingToDeviceView() const { return connectingToDeviceView_; }
    QWidget* mainAnimationConnectingView() const { return mainAnimationConnectingView_; }
    QWidget* turnOnWifiView() const { return turnOnWifiView_; }
    QWidget* moreInforView() const { return moreInforView_; }
    QWidget* openLoomWireGuideView() const { return openLoomWireGuideView_; }
    QWidget* turnOnWifiGuideView() const { return turnOnWifiGuideView_; }
    QWidget* selectTheDeviceGuideView() const { return selectTheDeviceGuideView_; }
    QWidget* findDevicesPopupView() const { return findDevicesPopupView_; }
    QWidget* firstSeperate() const { return firstSeperate_; }
    QWidget* fourthSeperate() const { return fourthSeperate_; }
    MTButton* scanButton() const { return scanButton_; }
    MTButton* turnOnWifiButton() const { return turnOnWifiButton_; }
    MTButton* moreButton() const { return moreButton_; }
    QLabel* turnOnWifiLabel() const { return turnOnWifiLabel_; }
    QLabel* toStartLoomwire() const { return toStartLoomwire_; }
    QLabel* availableDeviceLabel() const { return availableDeviceLabel_; }
    QLabel* recentlyDeviceName() const { return recentlyDeviceName_; }
    QString recentlyDeviceIconName() const { return recentlyDeviceIconName_; }
    QLabel* titleTL() const { return titleTL_; }
    CyclingImageView* cyclingScanDevice() const { return cyclingScanDevice_; }
    CyclingImageView* cyclingConnectingToDevice() const { return cyclingConnectingToDevice_; }
    TLKSequenceImageView* syncSequenceImage() const { return syncSequenceImage_; }
    TLKSequenceImageView* arrowSequenceImage() const { return arrowSequenceImage_; }
    TLKSequenceImageView* wifiMobileAnimation() const { return wifiMobileAnimation_; }
    TLKSequenceImageView* wifiPCAnimation() const { return wifiPCAnimation_; }
    QWidget* insideImage() const { return insideImage_; }
    QWidget* outsideImage() const { return outsideImage_; }
    // True when `page` is placed in `mainFirstLaunchView`.
    bool isPlaced(const QWidget* page) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildView();
    void initialize();
    void loadTexts();
    void applySkins();
    void writeFirstRunDefaults();
    void place(QWidget* page);
    void removePage(QWidget* page);
    // Moves `view` to the layout's point (x, y from the container's bottom left).
    void setLayoutOrigin(QWidget* view, int x, int y);
    void setLayoutFrame(QWidget* view, int x, int y, int width, int height);
    void startPinChecker();
    void pinFieldClicked();
    void updateDeviceTable();
    QWidget* hostWindow() const;
    template <typename T>
    T* own(T* widget);

    FirstLaunchViewServices services_;
    bool loaded_ = false;
    int firstLaunchState_ = 0;
    QVariantList deviceLists_;
    QList<quint32> addedDevicesLocation_;
    bool runAutoConnection_ = true;
    bool isShowMoreDrop_ = false;
    bool canStopChord_ = true;
    bool stillAlive_ = true;
    int ignoredRow_ = -1;
    int countA_ = 1;
    // The cross-fade's alphas in fifths (0..5): whole steps instead of float comparisons.
    int insideStep_ = 0;
    QTimer animationTimer_;
    std::unique_ptr<FirstLaunchPinChecker> pinCodeChecker_;
    QString recentlyDeviceIconName_;

    // Window drag.
    bool dragging_ = false;
    QPoint dragStart_;
    QRect dragWindowFrame_;

    NotificationObserverSet observers_;
    // Every widget this controller made that can be out of the view tree at some time.
    std::vector<QPointer<QWidget>> owned_;

    LoomWireViewBase* contentView_ = nullptr;
    QWidget* mainFirstLaunchView_ = nullptr;
    QWidget* firstLaunchView_ = nullptr;
    QWidget* deviceScanView_ = nullptr;
    QWidget* availableDeviceView_ = nullptr;
    QWidget* recentlyDeviceView_ = nullptr;
    QWidget* connectingToDeviceView_ = nullptr;
    QWidget* mainAnimationConnectingView_ = nullptr;
    QWidget* turnOnWifiView_ = nullptr;
    QWidget* moreInforView_ = nullptr;
    QWidget* openLoomWireGuideView_ = nullptr;
    QWidget* turnOnWifiGuideView_ = nullptr;
    QWidget* selectTheDeviceGuideView_ = nullptr;
    QWidget* findDevicesPopupView_ = nullptr;
    QPointer<QWidget> findDeviceWindow_;
    LoomWireSubViewBase* scanningDeviceView_ = nullptr;
    LoomWireSubViewBase* recentlyDeviceLabel_ = nullptr;
    DropBoxView* firstLaunchMenuView_ = nullptr;
    ExpandableListView* guideLoomWireView_ = nullptr;
    QTableWidget* deviceListTableView_ = nullptr;

    MTButton* moreButton_ = nullptr;
    MTButton* minimizeButton_ = nullptr;
    MTButton* closeButton_ = nullptr;
    MTButton* scanButton_ = nullptr;
    MTButton* settingButton_ = nullptr;
    MTButton* infoButton_ = nullptr;
    MTButton* helpButton_ = nullptr;
    MTButton* fagAndTipsButton_ = nullptr;
    MTButton* turnOnWifiButton_ = nullptr;
    MTButton* unableFindDevice_ = nullptr;
    MTButton* cancelPopupButton_ = nullptr;
    MTButton* btnPinConnect_ = nullptr;
    MTButton* btnPinConnectInFindDevicePopUp_ = nullptr;
    MTButton* btnPinConnectCancel_ = nullptr;
    QWidget* moreInforButton_ = nullptr;

    TLKSequenceImageView* syncSequenceImage_ = nullptr;
    TLKSequenceImageView* arrowSequenceImage_ = nullptr;
    TLKSequenceImageView* wifiMobileAnimation_ = nullptr;
    TLKSequenceImageView* wifiPCAnimation_ = nullptr;
    CyclingImageView* cyclingScanDevice_ = nullptr;
    CyclingImageView* cyclingConnectingToDevice_ = nullptr;

    QLabel* availableDeviceLabel_ = nullptr;
    QLabel* toStartLoomwire_ = nullptr;
    QLabel* deviceNameViaConnectLabel_ = nullptr;
    QLabel* titleTL_ = nullptr;
    QLabel* turnOnWifiLabel_ = nullptr;
    QLabel* recentlyConnectedDevice_ = nullptr;
    QLabel* recentlyDeviceName_ = nullptr;
    QLabel* firstLaunchStartContext_ = nullptr;
    QLabel* scanOpenLoomwireDescription_ = nullptr;
    QLabel* scanTurnOnWifiDescription_ = nullptr;
    QLabel* scanSelectDeviceDescription_ = nullptr;
    QLabel* scanToConnect_ = nullptr;
    QLabel* wifiSignal_ = nullptr;
    QLabel* recentlyDeviceIcon_ = nullptr;
    QWidget* insideImage_ = nullptr;
    QWidget* outsideImage_ = nullptr;
    QWidget* firstSeperate_ = nullptr;
    QWidget* fourthSeperate_ = nullptr;

    // PIN page.
    CustomPinTextField* editPinText_ = nullptr;
    CustomPinTextField* editSecondPinText_ = nullptr;
    QWidget* linePinText_ = nullptr;
    QWidget* linePinText2_ = nullptr;
    QWidget* lineCenterPinText_ = nullptr;
    QLabel* chooseTypeConnectDescription_ = nullptr;
    QLabel* qrCodeDescription_ = nullptr;
    QLabel* pinCodeDescription_ = nullptr;
    QLabel* pinTitleText_ = nullptr;
    QLabel* qrCodeImage_ = nullptr;
    QLabel* qrCodeErrorImage_ = nullptr;
};
