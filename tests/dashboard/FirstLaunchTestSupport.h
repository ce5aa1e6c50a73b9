// Fakes and a fixture for the first-launch view: the main window controller is the real one
// over the dashboard's recording fakes, its page requests reach the view under test, and the PIN
// checker, the Wi-Fi and the dashboard actions are recording fakes.
#pragma once

#include <QHostAddress>
#include <QSet>

#include "DashboardTestSupport.h"
#include "dashboard/CustomPinTextField.h"
#include "dashboard/FirstLaunchViewController.h"
#include "foundation/Bundle.h"
#include "widgets/LoomWireViewBase.h"
#include "widgets/MTButton.h"

// The main window controller's page requests go to the view.
class ForwardingViews : public FakeViews {
public:
    void setFirstLaunchState(int s) override {
        FakeViews::setFirstLaunchState(s);
        if (view != nullptr) {
            view->setFirstLaunchState(s);
        }
    }
    FirstLaunchViewController* view = nullptr;
};

class FakeActions : public FirstLaunchActions {
public:
    void didSelectedDevice(int row) override { selectedRows.push_back(row); }
    void sendRequestConnectToRecentlyDevice() override { ++recentRequests; }
    void faqsandtipsShow() override { ++faqs; }
    void showMoreDrop(bool show) override { moreDrops.push_back(show); }
    void showHelpPopup() override { ++helps; }
    bool isDashBoardAppear() const override { return dashboard; }

    std::vector<int> selectedRows;
    std::vector<bool> moreDrops;
    int recentRequests = 0;
    int faqs = 0;
    int helps = 0;
    bool dashboard = false;
};

class FakeWifiSignal : public WifiSignalSource {
public:
    int rssiValue() const override { return rssi; }
    int rssi = -60;
};

// A checker that follows the PIN checker's contract: once started, both connect buttons follow
// each field change the view reports, enabled while both fields hold four characters; decoding turns the
// fields into "%d.%d.%d.%d" and connects when the address is one it accepts, else refuses.
class FakePinChecker : public FirstLaunchPinChecker {
public:
    FakePinChecker(FirstLaunchViewController& view, LoomWireMainWindowController& mwc, QSet<QString> accepted)
        : view_(view), mwc_(mwc), accepted_(std::move(accepted)) {}
    void checkPinCodePerTimer() override {
        ++starts;
        following_ = true;
        controlButtons();
    }
    void pinFieldsDidChange() override {
        if (following_) {
            controlButtons();
        }
    }
    void decodePin() override {
        ++decodes;
        const QString a = view_.editPinText()->text();
        const QString b = view_.editSecondPinText()->text();
        bool ok = a.size() == 4 && b.size() == 4;
        QStringList octets;
        for (const QString& pair : {a.mid(0, 2), a.mid(2, 2), b.mid(0, 2), b.mid(2, 2)}) {
            bool good = false;
            octets << QString::number(pair.toInt(&good, 16));
            ok = ok && good;
        }
        const QString address = octets.join(QLatin1Char('.'));
        if (ok && accepted_.contains(address)) {
            mwc_.willConnectByPinCode({{QStringLiteral("ip"), address}});
            return;
        }
        const QString key = QStringLiteral("TLK_SCAN_CONNECTING_OTHER_WAY_PIN_FAIL");
        view_.setPinCodeDescription(Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable(key, key),
                                    Qt::black);
        view_.editPinText()->clear();
        view_.editSecondPinText()->clear();
        view_.clearFirstResponder();
    }
    void controlButtons() {
        const bool on =
            view_.editPinText()->text().size() == 4 && view_.editSecondPinText()->text().size() == 4;
        view_.btnPinConnect()->setEnabled(on);
        view_.btnPinConnectInFindDevicePopUp()->setEnabled(on);
    }

    int starts = 0;
    int decodes = 0;

private:
    FirstLaunchViewController& view_;
    LoomWireMainWindowController& mwc_;
    QSet<QString> accepted_;
    bool following_ = false;
};

class FirstLaunchFixture : public DashboardFixture {
protected:
    void SetUp() override {
        DashboardFixture::SetUp();
        services.views = &forwardingViews;
        mwc = makeController();
    }
    void TearDown() override {
        view.reset();
        mwc.reset();
    }
    FirstLaunchViewServices viewServices() {
        FirstLaunchViewServices s;
        s.mainWindowController = mwc.get();
        s.timer = &timer;
        s.settings = settings.get();
        s.actions = &actions;
        s.wifiSignal = &wifi;
        s.makePinChecker = [this](FirstLaunchViewController& v) {
            auto checker = std::make_unique<FakePinChecker>(
                v, *mwc, QSet<QString>{QStringLiteral("192.168.0.1"), QStringLiteral("127.0.0.1")});
            pinChecker = checker.get();
            return checker;
        };
        return s;
    }
    // Creates and loads the view.
    FirstLaunchViewController& load() {
        view = std::make_unique<FirstLaunchViewController>(viewServices());
        forwardingViews.view = view.get();
        view->awakeFromNib();
        return *view;
    }

    ForwardingViews forwardingViews;
    FakeActions actions;
    FakeWifiSignal wifi;
    FakePinChecker* pinChecker = nullptr;
    std::unique_ptr<LoomWireMainWindowController> mwc;
    std::unique_ptr<FirstLaunchViewController> view;
};
