// The screen-sharing state machine as one table: from the device event channel coming up,
// a sequence of events (the phone's answers and states, the desktop's wishes, time passing on a
// stepped clock) leads to a status and to an exact sequence of delegate calls and messages.
#include <gtest/gtest.h>

#include "PTLControllerTestSupport.h"
#include "screenshare/PTLStateController.h"

namespace {

struct Recorder : PTLStateControllerDelegate {
    QStringList log;
    void ptlStateControllerDidStartEnablingScreenShare(PTLStateController*) override { log << "enabling"; }
    void ptlStateControllerDidEnableScreenShare(PTLStateController*) override { log << "enabled"; }
    void ptlStateControllerDidDisableScreenShare(PTLStateController*) override { log << "disabled"; }
    void ptlStateControllerShouldRequestEnableScreenShare(PTLStateController*) override { log << "REQUEST"; }
    void ptlStateControllerShouldNotifyStateChangeToSource(PTLStateController*, const QString& s) override {
        log << "NOTIFY " + s;
    }
    void ptlStateControllerDidReceiveMultiWorkScreenShare(PTLStateController*) override { log << "multi"; }
    void ptlStateControllerDidReceiveSoruceWorkScreenShare(PTLStateController*) override { log << "source"; }
};

struct Row {
    const char* name;
    QStringList events;
    QString status;
    QStringList log;  // delegate calls; REQUEST and NOTIFY are what goes to the phone
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.name;
}

void apply(PTLStateController& sm, PTLSteppedClock& clock, const QString& event) {
    const QStringList w = event.split(' ');
    if (w[0] == "connect") {
        sm.ptlDidConnect();
    } else if (w[0] == "answer") {
        sm.ptlDidEnableScreenShareWithResultStatus("ScreenShareEnabledWfdRequest" + w[1],
                                                   "ScreenShareEnabledStatus" + w[2]);
    } else if (w[0] == "phone") {
        sm.ptlDidChangeStateFromSource("IDCPTLState" + w[1]);
    } else if (w[0] == "sinkWantsScreen") {
        sm.ptlSinkWantToUse();
    } else if (w[0] == "closed") {
        sm.setScreenShareStatus(PTLScreenShareStatusDisabled);
    } else if (w[0] == "askEnabling") {
        sm.setScreenShareStatus(PTLScreenShareStatusEnabling);
    } else if (w[0] == "step") {
        clock.advance(w[1].toDouble());
    } else {
        FAIL() << "unknown event " << event.toStdString();
    }
}

class StateTable : public ::testing::TestWithParam<Row> {};

TEST_P(StateTable, EventsLeadToStatusCallsAndMessages) {
    const Row& row = GetParam();
    PTLSteppedClock clock;
    Recorder delegate;
    PTLStateController sm(&delegate, {}, &clock);
    for (const QString& e : row.events) {
        apply(sm, clock, e);
    }
    EXPECT_EQ(sm.screenShareStatus(), row.status);
    EXPECT_EQ(delegate.log, row.log) << delegate.log.join(", ").toStdString();
}

const QString En = PTLScreenShareStatusEnabling, On = PTLScreenShareStatusEnabled,
              Off = PTLScreenShareStatusDisabled;

INSTANTIATE_TEST_SUITE_P(
    Transitions, StateTable,
    ::testing::Values(
        Row{"ConnectSendsNothing", {"connect", "step 5"}, En, {"enabling"}},
        Row{"UnknownAnswerRequestsAtOnceThenEverySecond",
            {"connect", "answer Unknown NotConnected", "step 0", "step 2.5"},
            En,
            {"enabling", "REQUEST", "REQUEST", "REQUEST"}},
        // Three answers inside one second: three immediate requests, each restarting the period.
        Row{"ThreeUnknownAnswersThreeImmediateRequests",
            {"connect", "answer Unknown NotConnected", "step 0", "step 0.4", "answer Unknown NotConnected",
             "step 0", "step 0.4", "answer Unknown NotConnected", "step 0", "step 0.9"},
            En,
            {"enabling", "REQUEST", "REQUEST", "REQUEST"}},
        Row{"PeriodRestartsFromTheLastAnswer",
            {"connect", "answer Unknown NotConnected", "step 0", "step 0.4", "answer Error Failed", "step 0",
             "step 1.0"},
            En,
            {"enabling", "REQUEST", "REQUEST", "REQUEST"}},
        Row{"CompleteAndConnectingEnables",
            {"connect", "answer Complete Connecting", "step 3"},
            On,
            {"enabling", "enabled", "NOTIFY IDCPTLStateSinkWork"}},
        // The phone may answer as soon as its side of the channel is up, before the desktop's side
        // counts it as up: the answer is taken then, not lost.
        Row{"AnswerBeforeTheChannelIsUpIsTakenOnceItIs",
            {"answer Complete Connecting", "connect", "step 3"},
            On,
            {"enabling", "enabled", "NOTIFY IDCPTLStateSinkWork"}},
        Row{"UnknownAnswerBeforeTheChannelIsUpRequestsOnceItIs",
            {"answer Unknown NotConnected", "connect", "step 0"},
            En,
            {"enabling", "REQUEST"}},
        Row{"CompleteWithConnectedIsNoEnable",
            {"connect", "answer Complete Connected", "step 0", "step 1"},
            En,
            {"enabling", "REQUEST", "REQUEST"}},
        Row{"LateAnswerAfterEnabledIgnored",
            {"connect", "answer Complete Connecting", "answer Unknown NotConnected",
             "answer Complete Connecting", "step 3"},
            On,
            {"enabling", "enabled", "NOTIFY IDCPTLStateSinkWork"}},
        Row{"LateAnswerAfterDisabledIgnored",
            {"connect", "phone Idle", "answer Complete Connecting", "step 3"},
            Off,
            {"enabling", "disabled"}},
        Row{"SourceWorkWhileEnablingRequestsOnce",
            {"connect", "phone SrcWork", "step 3"},
            En,
            {"enabling", "REQUEST", "source"}},
        Row{"SourceWorkWhileEnabledDisablesAndRepeats",
            {"connect", "answer Complete Connecting", "phone SrcWork", "phone SrcWork"},
            Off,
            {"enabling", "enabled", "NOTIFY IDCPTLStateSinkWork", "disabled", "source", "disabled",
             "source"}},
        Row{"IdleWhileEnabledDisables",
            {"connect", "answer Complete Connecting", "phone Idle"},
            Off,
            {"enabling", "enabled", "NOTIFY IDCPTLStateSinkWork", "disabled"}},
        Row{"MultiWorkKeepsStatusAndTellsDelegate",
            {"connect", "phone MultiWork"},
            En,
            {"enabling", "multi"}},
        Row{"MacWantsScreenBackFromDisabled",
            {"connect", "answer Complete Connecting", "phone SrcWork", "sinkWantsScreen"},
            En,
            {"enabling", "enabled", "NOTIFY IDCPTLStateSinkWork", "disabled", "source", "enabling", "REQUEST",
             "NOTIFY IDCPTLStateSinkWork"}},
        Row{"PhoneSinkWorkFromDisabledRequestsWithoutEcho",
            {"connect", "phone Idle", "phone SinkWork"},
            En,
            {"enabling", "disabled", "enabling", "REQUEST"}},
        Row{"WindowClosedDisablesAndStopsRepetition",
            {"connect", "answer Unknown NotConnected", "step 0", "closed", "step 3"},
            Off,
            {"enabling", "REQUEST", "disabled"}},
        Row{"DisabledIsProcessedAgain",
            {"connect", "closed", "closed"},
            Off,
            {"enabling", "disabled", "disabled"}},
        Row{"EnablingAskedWhileEnabledEnablesAgain",
            {"connect", "answer Complete Connecting", "askEnabling"},
            On,
            {"enabling", "enabled", "NOTIFY IDCPTLStateSinkWork", "enabled"}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The phone-known state guards against echoing the phone's own state back, and a stop clears it.
TEST(StateController, StopClearsStateAndRepetition) {
    sstest::app();
    PTLSteppedClock clock;
    Recorder delegate;
    auto sm =
        MTOperator::create<PTLStateController>(&delegate, std::function<PTLWindowServices*()>{}, &clock);
    sm->start();
    ASSERT_TRUE(sstest::waitUntil([&] { return sm->state() == MTOperator::Started; }));
    sm->ptlDidConnect();
    sm->ptlDidEnableScreenShareWithResultStatus(ScreenShareEnabledWfdRequestUnknown,
                                                ScreenShareEnabledStatusFailed);
    clock.advance(0);
    EXPECT_TRUE(sm->isRepeating());
    sm->stop();
    EXPECT_FALSE(sm->isRepeating());
    EXPECT_TRUE(sm->screenShareStatus().isNull());
    EXPECT_TRUE(sm->ptlState().isNull());
    EXPECT_EQ(clock.pending(), 0u);
}

}  // namespace
