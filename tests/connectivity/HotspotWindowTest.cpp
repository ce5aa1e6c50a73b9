// The phone hotspot's windows: texts by state, what OK does in each state, that Cancel and the
// close icon only close, and that the connection controls are blocked exactly while the question
// is open.
#include <gtest/gtest.h>

#include "PopupTestSupport.h"
#include "connectivity/ConnectionInfo.h"
#include "connectivity/InstanceHotspotManager.h"
#include "connectivity/windows/MTHotspotPopUpWindowController.h"

namespace {

class RecordingHotspot : public HotspotServices {
public:
    void controlMobileHotspotWithCommand(int c) override { commands.push_back(c); }
    std::shared_ptr<MCConnectionRecord> connectionRecord() const override { return record; }
    std::vector<int> commands;
    std::shared_ptr<ConnectionInfo> record = ConnectionInfo::usbConnection(nullptr);
};

class HotspotWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        manager.setTiming({0, 0, 10, 1});
    }
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    FakePopupServices popups;
    RecordingHotspot services;
    InstanceHotspotManager manager{&services, nullptr};
};

TEST_F(HotspotWindows, QuestionTextsFollowTheState) {
    struct Case {
        int state;
        const char* title;
        const char* notice;
    };
    const Case cases[] = {{0, "TLK_INSTANT_HOTSPOT_ENABLE", "TLK_ENABLE_HOTSPOT_MODIFY"},
                          {3, "TLK_INSTANT_HOTSPOT_DISABLE", "TLK_HOTSPOT_ON"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        manager.setHotspotState(c.state);
        auto* w = new MTHotspotPopUpWindowController(&manager);
        w->showWindow();
        EXPECT_EQ(w->titleText()->text(), MLPopupWindowController::localizedKey(c.title));
        EXPECT_EQ(w->hotspotNotice()->text(), MLPopupWindowController::localizedKey(c.notice));
        EXPECT_TRUE(w->hotspotNotice()->wordWrap());
        EXPECT_TRUE(w->doNotShowBtn()->checked());
        EXPECT_FALSE(w->doNotShowBtn()->isVisible());
        EXPECT_EQ(w->okBtn()->accessibleName(), MLPopupWindowController::localizedKey("TLK_Confirm"));
        EXPECT_EQ(w->cancelBtn()->accessibleName(), MLPopupWindowController::localizedKey("TLK_CANCEL"));
        EXPECT_FALSE(popups.modeButtonWidget->isEnabled());  // blocked while the question is open
        w->cancelBtn()->click();
        EXPECT_TRUE(w->isClosed());
        EXPECT_TRUE(popups.modeButtonWidget->isEnabled());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(services.commands.empty());  // Cancel did nothing to the hotspot
}

TEST_F(HotspotWindows, OkEnablesWhenOffAndOnlyDisablesWhenOn) {
    struct Case {
        const char* name;
        int state;
        std::vector<int> commands;
        int stateAfter;
    };
    // Off: the enable request. On, with no network to go back to: the disable settles at once
    // (state 0), and the same click does not enable again.
    const Case cases[] = {{"off", 0, {0}, 1}, {"on", 3, {2}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.commands.clear();
        manager.setHotspotState(c.state);
        auto* w = new MTHotspotPopUpWindowController(&manager);
        w->showWindow();
        w->okBtn()->click();
        EXPECT_TRUE(w->isClosed());
        EXPECT_EQ(services.commands, c.commands);
        EXPECT_EQ(manager.hotspotState(), c.stateAfter);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(HotspotWindows, CloseIconClosesAndThePanelIsGrey) {
    auto* w = new MTHotspotPopUpWindowController(&manager);
    w->showWindow();
    const QImage panel = w->SubViewHotspotWindow()->grab().toImage();
    EXPECT_EQ(QColor(panel.pixel(panel.width() / 2, panel.height() / 2)),
              CustomHotspotSubView::panelColour());
    w->closeButton()->click();
    EXPECT_TRUE(w->isClosed());
    EXPECT_TRUE(services.commands.empty());
}

TEST_F(HotspotWindows, NoticeSaysWhatHappened) {
    for (int state : {3, 0}) {
        manager.setHotspotState(state);
        auto* w = new EnableAndDisableHotspotCompletePopupWindowController(&manager);
        w->showWindow();
        const QString key =
            state == 3 ? "TLK_ENABLE_SUCCESS_HOTSPOT_MODIFY" : "TLK_DISABLE_SUCCESS_HOTSPOT_MODIFY";
        EXPECT_EQ(w->enableInfo()->text(), MLPopupWindowController::localized(key, QString()));
        w->Okbutton()->click();
        EXPECT_TRUE(w->isClosed());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
