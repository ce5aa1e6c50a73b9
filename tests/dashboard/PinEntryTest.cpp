// The PIN entry of the first-launch page and its find-device popup: four characters a field
// (a longer paste refused whole), the focus jump, the hint back on a click, the buttons that
// follow the fields, the PINs accepted and refused, the popup, the dimming; then the same view
// with the Wi-Fi connectivity's own PIN checker.
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "FirstLaunchTestSupport.h"
#include "dashboard/FirstLaunchPinCodeChecker.h"

namespace {

class PinEntryTest : public FirstLaunchFixture {
protected:
    void SetUp() override {
        FirstLaunchFixture::SetUp();
        settings->setValue("DID_CLICK_SCAN", true);
        load();
        timer.advance(0.1);  // the checker's round starts
        ASSERT_EQ(pinChecker->starts, 1);
    }
    QString hint() const {
        return Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable(
            "TLK_SCAN_CONNECTING_OTHER_WAY_PIN_TEXT", "TLK_SCAN_CONNECTING_OTHER_WAY_PIN_TEXT",
            "FirstLaunchViewController");
    }
    QString failure() const {
        return Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable(
            "TLK_SCAN_CONNECTING_OTHER_WAY_PIN_FAIL", "TLK_SCAN_CONNECTING_OTHER_WAY_PIN_FAIL");
    }
    void showWindow() {
        view->view()->show();
        view->view()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view->view()));
    }
};

TEST_F(PinEntryTest, AFieldHoldsFourCharactersAndALongerPasteIsRefusedWhole) {
    CustomPinTextField* first = view->editPinText();
    CustomPinTextField* second = view->editSecondPinText();
    QTest::keyClicks(first, "C0A8");
    QTest::keyClicks(first, "F");
    EXPECT_EQ(first->text(), "C0A8");

    QApplication::clipboard()->setText("123456");
    second->paste();
    EXPECT_EQ(second->text(), "");
    QApplication::clipboard()->setText("0001");
    second->paste();
    EXPECT_EQ(second->text(), "0001");
    // Replacing a selection counts the result, not the paste alone.
    second->selectAll();
    QApplication::clipboard()->setText("ABCD");
    second->paste();
    EXPECT_EQ(second->text(), "ABCD");
}

TEST_F(PinEntryTest, FourCharactersInTheFirstFieldMoveTheFocusOn) {
    showWindow();
    view->editPinText()->setFocus();
    QTest::keyClicks(view->editPinText(), "C0A");
    EXPECT_TRUE(view->editPinText()->hasFocus());
    QTest::keyClicks(view->editPinText(), "8");
    EXPECT_TRUE(view->editSecondPinText()->hasFocus());
}

TEST_F(PinEntryTest, TheConnectButtonsFollowEachChangeOfEitherField) {
    MTButton* page = view->btnPinConnect();
    MTButton* popup = view->btnPinConnectInFindDevicePopUp();
    struct Step {
        const char* first;
        const char* second;
        bool enabled;
    };
    for (const Step& s : {Step{"C0A8", "000", false}, Step{"C0A8", "0001", true}, Step{"C0A8", "001", false},
                          Step{"C0A8", "0001", true}, Step{"C0A", "0001", false}}) {
        SCOPED_TRACE(std::string(s.first) + " " + s.second);
        view->editPinText()->setText(s.first);
        view->editSecondPinText()->setText(s.second);
        EXPECT_EQ(page->isEnabled(), s.enabled);
        EXPECT_EQ(popup->isEnabled(), s.enabled);
    }
    // Typed, too.
    QTest::keyClicks(view->editPinText(), "8");
    EXPECT_TRUE(page->isEnabled());
    EXPECT_TRUE(popup->isEnabled());
}

struct PinCase {
    const char* name;
    const char* first;
    const char* second;
    const char* address;  // nullptr: refused
};

class PinDecodeTest : public PinEntryTest, public ::testing::WithParamInterface<PinCase> {};

TEST_P(PinDecodeTest, AnAcceptedPinConnectsARefusedOneEmptiesTheFields) {
    const PinCase& c = GetParam();
    view->editPinText()->setText(c.first);
    view->editSecondPinText()->setText(c.second);
    view->didClickbtnPinConnect();
    EXPECT_EQ(pinChecker->decodes, 1);
    if (c.address != nullptr) {
        ASSERT_EQ(core.started.size(), 1u);
        EXPECT_EQ(core.started.front()->connectionType(), LoomWireConnectionTypeWifi);
        EXPECT_EQ(core.started.front()->value("peerIpAddress").toString(), c.address);
        EXPECT_EQ(view->firstLaunchState(), FirstLaunchViewController::StateConnectingByPin);
        EXPECT_EQ(settings->stringForKey("ConnectionWindowConnectVia"), "ConnectionWindowConnectViaWiFi");
    } else {
        EXPECT_TRUE(core.started.empty());
        EXPECT_EQ(view->editPinText()->text(), "");
        EXPECT_EQ(view->editSecondPinText()->text(), "");
        EXPECT_EQ(view->pinCodeDescription()->text(), failure());
        EXPECT_EQ(view->pinCodeDescriptionColour(), QColor(Qt::black));
        EXPECT_NE(view->firstLaunchState(), FirstLaunchViewController::StateConnectingByPin);
    }
}

INSTANTIATE_TEST_SUITE_P(Pins, PinDecodeTest,
                         ::testing::Values(PinCase{"KnownPhone", "C0A8", "0001", "192.168.0.1"},
                                           PinCase{"PhoneOnThisHost", "7F00", "0001", "127.0.0.1"},
                                           PinCase{"Refused", "0000", "0000", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PinEntryTest, AClickIntoAFieldPutsTheHintBackAfterAFailure) {
    showWindow();
    view->editPinText()->setText("0000");
    view->editSecondPinText()->setText("0000");
    view->didClickbtnPinConnect();
    ASSERT_EQ(view->pinCodeDescription()->text(), failure());
    EXPECT_FALSE(view->editPinText()->hasFocus());
    EXPECT_FALSE(view->editSecondPinText()->hasFocus());

    QTest::mouseClick(view->editSecondPinText(), Qt::LeftButton);
    EXPECT_EQ(view->pinCodeDescription()->text(), hint());
    EXPECT_EQ(view->pinCodeDescriptionColour(), QColor(44, 163, 225));
    // Without a failure shown, a click changes nothing.
    view->setPinCodeDescription("something else", Qt::red);
    QTest::mouseClick(view->editPinText(), Qt::LeftButton);
    EXPECT_EQ(view->pinCodeDescription()->text(), "something else");
}

TEST_F(PinEntryTest, ThePopupOpenedTwiceIsOneAndClosingItEmptiesTheFields) {
    view->setFirstLaunchState(0);
    view->openFindDevicePopup();
    QWidget* popup = view->findDeviceWindow();
    ASSERT_NE(popup, nullptr);
    view->openFindDevicePopup();
    EXPECT_EQ(view->findDeviceWindow(), popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_FALSE(view->unableFindDevice()->isEnabled());
    // The guide with the PIN fields moved into the popup, its own connect button hidden.
    EXPECT_TRUE(popup->isAncestorOf(view->selectTheDeviceGuideView()));
    EXPECT_TRUE(view->btnPinConnect()->isHidden());
    EXPECT_TRUE(view->fourthSeperate()->isHidden());

    view->editPinText()->setText("C0A8");
    view->editSecondPinText()->setText("00");
    view->closeFindDevicePopup();
    EXPECT_EQ(view->findDeviceWindow(), nullptr);
    EXPECT_TRUE(view->unableFindDevice()->isEnabled());
    EXPECT_EQ(view->editPinText()->text(), "");
    EXPECT_EQ(view->editSecondPinText()->text(), "");

    // The guide goes back into the list at the next reload, with its connect button.
    view->setFirstLaunchState(0);
    EXPECT_TRUE(view->guideLoomWireView()->isAncestorOf(view->selectTheDeviceGuideView()));
    EXPECT_FALSE(view->btnPinConnect()->isHidden());
}

TEST_F(PinEntryTest, DimmingTheConnectionTab) {
    struct Step {
        void (FirstLaunchViewController::*action)();
        double alpha;
        bool fieldsEnabled;
    };
    for (const Step& step :
         {Step{&FirstLaunchViewController::dimOtherContentOfConnectionTab, 0.45, false},
          Step{&FirstLaunchViewController::enableOtherContentOfConnectionTab, 1.0, true}}) {
        (view.get()->*step.action)();
        ASSERT_EQ(view->dimmedControls().size(), 8);
        for (QWidget* w : view->dimmedControls()) {
            EXPECT_DOUBLE_EQ(FirstLaunchViewController::opacityOf(w), step.alpha);
        }
        EXPECT_EQ(view->editPinText()->isEnabled(), step.fieldsEnabled);
        EXPECT_EQ(view->editSecondPinText()->isEnabled(), step.fieldsEnabled);
    }
}

}  // namespace

// ---- the Wi-Fi connectivity's own checker on the view ----

namespace {

class RealPinCheckerTest : public FirstLaunchFixture {
protected:
    void SetUp() override {
        FirstLaunchFixture::SetUp();
        settings->setValue("DID_CLICK_SCAN", true);
        FirstLaunchViewServices s = viewServices();
        s.makePinChecker = [this](FirstLaunchViewController& v) {
            auto checker = std::make_unique<FirstLaunchPinCodeChecker>(v, *mwc, actions);
            real = checker.get();
            return checker;
        };
        view = std::make_unique<FirstLaunchViewController>(s);
        forwardingViews.view = view.get();
        view->awakeFromNib();
        timer.advance(0.1);
        ASSERT_TRUE(real->checker().isFollowingFields());
    }
    FirstLaunchPinCodeChecker* real = nullptr;
};

TEST_F(RealPinCheckerTest, APhoneOnThisHostIsReachedByItsPin) {
    view->editPinText()->setText("7F00");
    view->editSecondPinText()->setText("0001");
    ASSERT_TRUE(view->btnPinConnect()->isEnabled());
    ASSERT_TRUE(view->btnPinConnectInFindDevicePopUp()->isEnabled());
    view->didClickbtnPinConnect();
    ASSERT_EQ(core.started.size(), 1u);
    EXPECT_EQ(core.started.front()->value("peerIpAddress").toString(), "127.0.0.1");
    EXPECT_EQ(view->firstLaunchState(), FirstLaunchViewController::StateConnectingByPin);
}

TEST_F(RealPinCheckerTest, TheUnspecifiedAddressIsRefused) {
    view->editPinText()->setText("0000");
    view->editSecondPinText()->setText("0000");
    view->didClickbtnPinConnectInFindDevicePopUp();
    EXPECT_TRUE(core.started.empty());
    EXPECT_EQ(view->editPinText()->text(), "");
    EXPECT_EQ(view->editSecondPinText()->text(), "");
    EXPECT_EQ(view->pinCodeDescriptionColour(), QColor(Qt::black));
    EXPECT_FALSE(view->btnPinConnect()->isEnabled());
    EXPECT_FALSE(view->btnPinConnectInFindDevicePopUp()->isEnabled());
}

TEST_F(RealPinCheckerTest, TheButtonsStopFollowingOnceTheDashboardIsShown) {
    actions.dashboard = true;
    view->editPinText()->setText("7F00");
    view->editSecondPinText()->setText("0001");
    EXPECT_FALSE(real->checker().isFollowingFields());
    EXPECT_FALSE(view->btnPinConnect()->isEnabled());
}

}  // namespace
