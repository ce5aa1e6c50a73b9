// The application as the connectivity operator, the hotspot and the main controller's phone
// services see it: the session flags, the windows, the hotspot and the call controller. Included
// by AppComposition.cpp alone.
#pragma once

#include <QApplication>
#include <QThread>

#include "app/DashboardComposition.h"
#include "app/LoomWireMainController.h"
#include "app/LoomWireMainControllerServices.h"
#include "app/LoomWireServices.h"
#include "connectivity/InstanceHotspotManager.h"
#include "connectivity/MTLConnectivityOperator.h"
#include "connectivity/WifiConnectServices.h"
#include "foundation/Settings.h"
#include "phoneevents/CallStateRoad.h"
#include "phoneevents/RemoteCallController.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/PTLUtil.h"
#include "screenshare/PTLWindowController.h"

namespace appcomposition {

// ---- the connectivity operator's and the hotspot's view of the application ----

// The session flags, the main controller and the windows as the connectivity operator reads and
// sets them. The operator calls some of these on the connection library's threads: the two flags
// it reads there are the session utility's atomics, the main controller's sleep flag is atomic,
// the user defaults take their own lock, and what changes main-thread objects is carried there.
class ConnectivityOperatorServices : public MTLConnectivityServices {
public:
    ConnectivityOperatorServices(Settings& settings, LoomWireMainController& controller)
        : settings_(settings), controller_(controller) {}

    int connectionStatus() const override { return PTLUtil::sharedInstance().connectionStatus(); }
    void setConnectionStatus(int status) override { PTLUtil::sharedInstance().setConnectionStatus(status); }
    bool startAppStartIndication() const override {
        return PTLUtil::sharedInstance().startAppStartIndication();
    }
    void setStartAppStartIndication(bool v) override {
        PTLUtil::sharedInstance().setStartAppStartIndication(v);
    }
    void setShouldConnectAgain(bool v) override {
        onMainThread([v] { PTLUtil::sharedInstance().setShouldConnectAgain(v); });
    }
    void setLastConnectedDevice(const QString& device) override {
        onMainThread([device] { PTLUtil::sharedInstance().setLastConnectedDevice(device); });
    }
    void setShouldReInitService(bool v) override {
        onMainThread([v] { PTLUtil::sharedInstance().setShouldReInitService(v); });
    }
    bool isSleeping() const override { return controller_.isSleeping(); }
    void mainControllerExeGraceStop() override {
        onMainThread([c = &controller_] { c->stopWithError(std::nullopt); });
    }
    void hideKeyboardCapturingWindows() override {
        onMainThread([] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (dynamic_cast<KeyboardCapturingWindow*>(w)) {
                    w->hide();
                }
            }
        });
    }
    QVariant userDefault(const QString& key) const override { return settings_.value(key); }

private:
    template <class F>
    void onMainThread(F f) {
        if (QThread::currentThread() == qApp->thread()) {
            f();
        } else {
            // Dropped if the main controller has gone by then.
            QMetaObject::invokeMethod(&controller_, std::move(f), Qt::QueuedConnection);
        }
    }

    Settings& settings_;
    LoomWireMainController& controller_;
};

// The main controller, the phone-screen window, the main window and the user defaults as the
// phone hotspot uses them.
class HotspotOfApplication : public HotspotServices {
public:
    HotspotOfApplication(Settings& settings, LoomWireMainController& controller,
                         DashboardComposition& dashboard)
        : settings_(settings), controller_(controller), dashboard_(dashboard) {}

    void controlMobileHotspotWithCommand(int command) override {
        if (auto* session = controller_.sessionServices()) {
            session->requests().controlMobileHotspotWithCommand(command);
        }
    }
    int mainState() const override { return controller_.mainState(); }
    std::shared_ptr<MCConnectionRecord> connectionRecord() const override {
        return controller_.connectionInfo();
    }
    bool isPTLWindowVisible() const override {
        return PTLWindowController::hasInstance() && PTLWindowController::sharedInstance()->isWindowVisible();
    }
    void hideMainWindow() override {
        if (QWidget* w = dashboard_.mainWindow()) {
            w->hide();
        }
    }
    QVariant userDefault(const QString& key) const override { return settings_.value(key); }
    void setUserDefault(const QString& key, const QVariant& value) override {
        settings_.setValue(key, value);
    }
    void removeUserDefault(const QString& key) override { settings_.remove(key); }

private:
    Settings& settings_;
    LoomWireMainController& controller_;
    DashboardComposition& dashboard_;
};

// The phone's hotspot and the call controller, for the main controller. A call the phone reports
// reaches the dashboard's music panel (playback state 8) and its expanded views.
class PhoneOfApplication : public LoomWirePhoneServices {
public:
    void setDashboard(DashboardComposition* dashboard) { dashboard_ = dashboard; }

    void resetHotspot() override {
        InstanceHotspotManager::sharedInstance().setConnectionType(2);
        InstanceHotspotManager::sharedInstance().setHotspotState(0);
    }
    bool isIncomingCall() const override { return RemoteCallController::sharedInstance().isIncomingCall(); }
    void callControllerDidStop() override { RemoteCallController::sharedInstance().didStop(); }
    void updateLoomWireStateWithCallState(const QString& callState, bool srcWfdSupport) override {
        if (!dashboard_) {
            return;
        }
        CallStateRoad road;
        road.setPlayMusicView = [d = dashboard_](const QVariant& value, const QString& name, bool src) {
            d->mainWindowServices()->setPlayMusicView(value, name, src);
        };
        road.setExpandableViewState = [d = dashboard_](int state) { d->setExpandableViewState(state); };
        road.updateLoomWireStateWithCallState(callState, srcWfdSupport);
    }

private:
    DashboardComposition* dashboard_ = nullptr;
};

}  // namespace appcomposition
