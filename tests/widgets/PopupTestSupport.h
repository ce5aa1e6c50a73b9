// The popup tests' stand-in for the application: one object that answers both the popups'
// services and the widget kit's (so the popup flags have one home, as in the composition),
// records every call, and keeps the user defaults in memory.
#pragma once

#include <QHash>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <vector>

#include "WidgetsTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "widgets/MLPopupManager.h"
#include "widgets/WidgetsServices.h"

// Lists as standard vectors for comparisons: Qt 6.4 compares an empty list with a cleared one
// through memcmp with a null pointer, which the undefined-behaviour sanitizer rejects.
template <typename T>
std::vector<T> vec(const QList<T>& list) {
    return std::vector<T>(list.begin(), list.end());
}

class FakePopupServices : public PopupServices, public WidgetsServices {
public:
    FakePopupServices() {
        ensureApp();
        PopupServices::setInstance(this);
        WidgetsServices::setInstance(this);
        modeButtonWidget = std::make_unique<QWidget>();
    }
    ~FakePopupServices() override {
        PopupServices::setInstance(nullptr);
        WidgetsServices::setInstance(nullptr);
    }

    // ---- PopupServices ----
    QPoint getCenterOrigin(const QSize& size) override {
        lastCenteredSize = size;
        return centerOrigin;
    }
    PopupWindowLevel getRecentlyShowedWindowLevel() override { return recentLevel; }
    int mainState() override { return state; }
    void setMainState(int s) override {
        state = s;
        mainStates << s;
    }
    void controllerSafeTerminate() override { ++terminations; }
    void switchMode() override { ++modeSwitches; }
    bool hasConnectionRecord() override { return connected; }
    QString userFriendlyDisplayName() override { return displayName; }
    QString peerMacAddress() override { return macAddress; }
    bool isLoomWireExitPopup() override { return exitPopup; }
    void setIsLoomWireExitPopup(bool v) override { exitPopup = v; }
    bool isConnectionModeExitPopup() override { return modeExitPopup; }
    void setIsConnectionModeExitPopup(bool v) override { modeExitPopup = v; }
    bool isDisconnectPopup() override { return disconnectPopup; }
    void setIsDisconnectPopup(bool v) override { disconnectPopup = v; }
    bool isChangeModePopUp() override { return changeModePopup; }
    void setIsChangeModePopUp(bool v) override { changeModePopup = v; }
    bool isTranferWorkingPopup() override { return transferWorking; }
    void showSettingWC() override { ++settingsShown; }
    void setCanClickPTL(bool v) override { canClickPTL << v; }
    std::unique_ptr<PopupLicenseWindow> makeLicenseInfoWindow() override;
    void activateIgnoringOtherApps() override { ++activations; }
    bool isFullScreenWindowVisible() override { return fullScreenVisible; }
    bool activateFullScreen() override { return fullScreenVisible; }
    void clickReturnSize() override { ++returnSizes; }
    void closeIndicatorWindow() override { ++indicatorCloses; }
    bool isRegisteredShortCut(int key, Qt::KeyboardModifiers) override {
        return registeredKeys.contains(key);
    }
    int currentConnectionType() override { return connectionType; }
    QString currentSerialNumber() override { return serialNumber; }
    void closeDashboardWindow() override { ++dashboardCloses; }
    void setIsSwitchToUSB(bool v) override { switchToUSB << v; }
    void setChangeConnectionType(int t) override { changeConnectionTypes << t; }
    void gracefullyStopMainController(double seconds) override {
        gracefulStops << seconds;
        if (onGracefulStop) {
            onGracefulStop(seconds);
        }
    }
    QVariant userDefault(const QString& key) override { return defaults.value(key); }
    void setUserDefault(const QString& key, const QVariant& value) override { defaults.insert(key, value); }
    void removeUserDefault(const QString& key) override { defaults.remove(key); }
    void synchronizeUserDefaults() override { ++syncs; }

    // ---- WidgetsServices (the flags are the same ones) ----
    QWidget* modeButton() override { return modeButtonWidget.get(); }

    // ---- recorded ----
    QPoint centerOrigin{300, 200};
    QSize lastCenteredSize;
    PopupWindowLevel recentLevel = PopupWindowLevel::Normal;
    int state = 0;
    QList<int> mainStates;
    int terminations = 0;
    int modeSwitches = 0;
    bool connected = false;
    QString displayName;
    QString macAddress;
    bool exitPopup = false;
    bool modeExitPopup = false;
    bool disconnectPopup = false;
    bool changeModePopup = false;
    bool transferWorking = false;
    int settingsShown = 0;
    QList<bool> canClickPTL;
    int licenceWindowsMade = 0;
    int licenceShows = 0;
    int openSourceShows = 0;
    int activations = 0;
    bool fullScreenVisible = false;
    int returnSizes = 0;
    int indicatorCloses = 0;
    QList<int> registeredKeys;
    int connectionType = 0;
    QString serialNumber;
    int dashboardCloses = 0;
    QList<bool> switchToUSB;
    QList<int> changeConnectionTypes;
    QList<double> gracefulStops;
    std::function<void(double)> onGracefulStop;
    QVariantMap defaults;
    int syncs = 0;
    std::unique_ptr<QWidget> modeButtonWidget;
};

// A licence window of the main window subsystem, as the fake makes it.
class FakeLicenseWindow : public PopupLicenseWindow {
public:
    explicit FakeLicenseWindow(FakePopupServices& owner)
        : owner_(owner), window_(std::make_unique<QWidget>()) {}
    QWidget* window() const override { return window_.get(); }
    void displayLicenseInfo() override { ++owner_.licenceShows; }
    void displayOpenSOurce() override { ++owner_.openSourceShows; }

private:
    FakePopupServices& owner_;
    std::unique_ptr<QWidget> window_;
};

inline std::unique_ptr<PopupLicenseWindow> FakePopupServices::makeLicenseInfoWindow() {
    ++licenceWindowsMade;
    return std::make_unique<FakeLicenseWindow>(*this);
}

// Records the notifications of the given names while it lives.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const QStringList& names) {
        for (const QString& name : names) {
            observers_.add(name, [this](const Notification& n) { seen.append(n); });
        }
    }
    QList<Notification> named(const QString& name) const {
        QList<Notification> out;
        for (const auto& n : seen) {
            if (n.name == name) {
                out << n;
            }
        }
        return out;
    }
    QList<Notification> seen;

private:
    NotificationObserverSet observers_;
};
