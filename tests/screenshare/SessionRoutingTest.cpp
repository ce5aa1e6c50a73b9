// The session's input routing on recording doubles: pointer scaling and clamping, the edge
// release, every pointer-down getting its pointer-up, type-2 pointers over EventShare, the wheel
// per phone type, the zoom gesture per DeltaY, the key filter and the raw key handling, and the
// side buttons' timing on a stepped clock.
#include <gtest/gtest.h>

#include <QTcpServer>

#include "PTLControllerTestSupport.h"
#include "screenshare/PTLDisplayInfo.h"
#include "stream/StreamRecords.h"

using namespace sstest;

namespace {

class Routing : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(framedPort_.listen(QHostAddress::LocalHost, 0));
        record_ = std::make_shared<FakeRecord>();
        record_->ports[7236] = framedPort_.serverPort();  // a type-2 client connects here
        env_.createDeviceEventChannel = [this](PTLController*) {
            return PTLDeviceEventChannel{MTOperator::create<ImmediateOperator>(), idc_};
        };
        env_.mainController = &mc_;
        env_.defaults = &defaults_;
        env_.window = [this] { return &window_; };
        env_.clock = &clock_;
        PTLDisplayInfo::sharedInstance().setResulationWidthHeight(1080, 2220);
    }
    void TearDown() override {
        if (session_)
            session_->stop();
        session_.reset();
        PTLDisplayInfo::sharedInstance().setResulationWidthHeight(0, 0);
    }

    // A session of `type`, enabled when `enable`, with its input channel up.
    void startSession(int type, bool enable = true) {
        record_->values["ptlType"] = type;
        session_ = MTOperator::create<PTLController>(record_, record_, env_);
        session_->setInputChannelFactories(
            [this](const QString&, int) {
                return PTLUIBCChannel{MTOperator::create<ImmediateOperator>(),
                                      std::make_shared<RecUIBC>(&log_)};
            },
            [this](const QString&, int) {
                return PTLEventShareChannel{MTOperator::create<ImmediateOperator>(),
                                            std::make_shared<RecES>(&log_)};
            });
        session_->start();
        ASSERT_TRUE(waitUntil([&] {
            return session_->ptlStateController() &&
                   !session_->ptlStateController()->screenShareStatus().isNull();
        }));
        if (enable) {
            session_->idcDidEnableScreenShareWithResultStatus(ScreenShareEnabledWfdRequestComplete,
                                                              ScreenShareEnabledStatusConnecting);
            ASSERT_TRUE(waitUntil([&] {
                return session_->streamClient() && !session_->streamClient()->screenSize().isEmpty();
            }));
        }
        if (type == 2) {
            NotificationCenter::defaultCenter().post("Status_Notification", std::make_shared<Rtsp_Status>());
        } else {
            auto uibc = std::make_shared<::UIBC_Status>();
            uibc->uibc_enable = 1;
            uibc->uibc_port = 5000;
            NotificationCenter::defaultCenter().post("UIBC_Status", uibc);
        }
        log_.clear();
        idc_->sent.clear();
    }
    void post(const QString& name, double x, double y, QVariantMap extra = {}) {
        extra.insert("TLPTLMouseXRatioKey", x);
        extra.insert("TLPTLMouseYRatioKey", y);
        NotificationCenter::defaultCenter().post(name, {}, extra);
    }
    void post(const QString& name) { NotificationCenter::defaultCenter().post(name); }

    QTcpServer framedPort_;
    std::shared_ptr<FakeRecord> record_;
    std::shared_ptr<FakeIDC> idc_ = std::make_shared<FakeIDC>();
    FakeWindow window_;
    FakeMainController mc_;
    FakeDefaults defaults_;
    PTLSteppedClock clock_;
    PTLSessionEnvironment env_;
    QStringList log_;
    std::shared_ptr<PTLController> session_;
};

struct PointerCase {
    const char* name;
    const char* notification;
    double x, y;
    QStringList expected;
};
void PrintTo(const PointerCase& c, std::ostream* os) {
    *os << c.name;
}

class PointerScaling : public Routing, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(PointerScaling, RatiosBecomeClampedPhonePixels) {
    startSession(1);
    post(GetParam().notification, GetParam().x, GetParam().y);
    EXPECT_EQ(log_, GetParam().expected) << log_.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PointerScaling,
    ::testing::Values(
        PointerCase{"Middle", "TLPTLMouseMoveNotification", 0.5, 0.5, {"uibc-move 540 1110"}},
        PointerCase{"Truncated", "TLPTLMouseDownNotification", 0.3333, 0.6667, {"uibc-down 359 1480"}},
        // 1.2 is the right edge pixel count, and a move there lets go of the pointer.
        PointerCase{"BeyondRightEdge",
                    "TLPTLMouseMoveNotification",
                    1.2,
                    0.5,
                    {"uibc-move 1080 1110", "uibc-up 1080 1110"}},
        PointerCase{"BeforeLeftEdge",
                    "TLPTLMouseMoveNotification",
                    -0.1,
                    0.5,
                    {"uibc-move 0 1110", "uibc-up 0 1110"}},
        PointerCase{
            "BottomEdge", "TLPTLMouseMoveNotification", 0.5, 1.0, {"uibc-move 540 2220", "uibc-up 540 2220"}},
        PointerCase{"RightButton", "TLPTLMouseRightDownNotification", 0.25, 0.5, {"uibc-rdown 270 1110"}},
        PointerCase{"DragStartAllBits",
                    "TLPTLMouseDragStartNotification",
                    0,
                    0,
                    {"uibc-down -1 -1", "uibc-up -1 -1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Before the phone reports its display, pointers are scaled by the stream's size.
TEST_F(Routing, SizeZeroFallsBackToTheStreamSize) {
    startSession(1);
    PTLDisplayInfo::sharedInstance().setResulationWidthHeight(0, 0);
    const QSizeF s = session_->streamClient()->screenSize();
    post("TLPTLMouseDownNotification", 0.5, 0.5);
    EXPECT_EQ(log_, QStringList{pointLine("uibc-down", int(s.width() / 2), int(s.height() / 2))});
    // The wheel has no fallback: (0, 0).
    post("TLPTLMouseScrollUpNotification", 0.5, 0.5);
    EXPECT_EQ(idc_->sent, QStringList{"wheel IDCMouseEventScrollUp 0 0"});
}

// Every pointer-down that went out gets its pointer-up, enabled or not; a stray up does not.
TEST_F(Routing, EveryDownGetsItsUpWhateverTheStatus) {
    startSession(1, /*enable=*/false);
    post("TLPTLMouseDownNotification", 0.5, 0.5);
    post("TLPTLMouseMoveNotification", 0.6, 0.5);  // not enabled: no move
    post("TLPTLMouseUpNotification", 0.6, 0.5);
    post("TLPTLMouseUpNotification", 0.6, 0.5);  // nothing outstanding: not sent
    post("TLPTLMouseRightDownNotification", 0.1, 0.1);
    post("TLPTLMouseRightUpNotification", 0.1, 0.1);
    EXPECT_EQ(log_, (QStringList{"uibc-down 540 1110", "uibc-up 648 1110", "uibc-rdown 108 222",
                                 "uibc-rup 108 222"}));
}

TEST_F(Routing, TypeTwoPointerGoesOverEventShare) {
    startSession(2);
    post("TLPTLMouseDownNotification", 0.5, 0.5);
    post("TLPTLMouseMoveNotification", 0.5, 0.6);
    post("TLPTLMouseUpNotification", 0.5, 0.6);
    EXPECT_EQ(log_, (QStringList{"es-down 540 1110", "es-move 540 1332", "es-up 540 1332"}));
    EXPECT_FALSE(session_->dropDestination().isValid());
}

struct WheelCase {
    const char* name;
    int type;
    int rotation;
    const char* notification;
    double x, y;
    QStringList idc;
    QStringList channel;
};
void PrintTo(const WheelCase& c, std::ostream* os) {
    *os << c.name;
}
class Wheel : public Routing, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(Wheel, GoesOverTheChannelOfTheType) {
    const auto& c = GetParam();
    idc_->size = QSizeF(1080, 2220);
    window_.rotation = c.rotation;
    startSession(c.type);
    post(c.notification, c.x, c.y);
    EXPECT_EQ(idc_->sent, c.idc);
    EXPECT_EQ(log_, c.channel);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Wheel,
    ::testing::Values(
        WheelCase{
            "Type1Up", 1, 0, "SCROLL_UP_NEWPTL", 0.5, 0.25, {"wheel IDCMouseEventScrollUp 540 555"}, {}},
        WheelCase{"Type1DownClamped",
                  1,
                  0,
                  "TLPTLMouseScrollDownNotification",
                  1.5,
                  -1,
                  {"wheel IDCMouseEventScrollDown 1080 0"},
                  {}},
        WheelCase{"Type2UpRotated", 2, 90, "SCROLL_UP_NEWPTL", 0.5, 0.25, {}, {"es-wheel 7 1110 270"}},
        WheelCase{"Type2Down", 2, 0, "SCROLL_DOWN_NEWPTL", 0.5, 0.25, {}, {"es-wheel 8 540 555"}},
        WheelCase{"Type2LeftOverDeviceEvents",
                  2,
                  0,
                  "SCROLL_LEFT_NEWPTL",
                  0.5,
                  0.25,
                  {"wheel IDCMouseEventScrollLeft 540 555"},
                  {}},
        WheelCase{"Type1Right",
                  1,
                  0,
                  "TLPTLMouseScrollRightNotification",
                  0.1,
                  0.1,
                  {"wheel IDCMouseEventScrollRight 108 222"},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The zoom gesture on a type-1 phone, on the stream's 960 × 540 screen, centre (480, 270).
TEST_F(Routing, ZoomStepsPerDeltaY) {
    startSession(1);
    // The Wi-Fi Display client's size from its start until the RTSP answer.
    ASSERT_TRUE(waitUntil([&] { return session_->streamClient()->screenSize() == QSizeF(960, 540); }));
    struct Z {
        double deltaY;
        int moves;      // two-finger moves after the first one
        QString first;  // the two-finger down
        QString last;   // the final single-finger up
        bool wheelUp;
    };
    for (const Z& z : {Z{3, 5, "uibc-z2down 530 320 430 220", "uibc-zup 555 345", false},
                       Z{-3, 5, "uibc-z2down 555 345 405 195", "uibc-zup 530 320", true},
                       Z{-10, 15, "uibc-z2down 605 395 355 145", "uibc-zup 530 320", true},
                       Z{12, 15, "uibc-z2down 530 320 430 220", "uibc-zup 605 395", false}}) {
        log_.clear();
        post("TLPTLMouseStartScrollZoomingNotification", 0.5, 0.5, {{"DeltaY", z.deltaY}});
        ASSERT_GE(log_.size(), 5) << z.deltaY;
        EXPECT_EQ(log_[1], z.first) << z.deltaY;
        EXPECT_EQ(log_.size(), 3 + z.moves + 2) << z.deltaY;
        EXPECT_EQ(log_.last(), z.last) << z.deltaY;
        EXPECT_EQ(session_->isWheelUp(), z.wheelUp) << z.deltaY;
    }
}

TEST_F(Routing, ZoomOnTypeTwoEndsWithTheWheelZoomEvent) {
    startSession(2);
    post("TLPTLMouseStartScrollZoomingNotification", 0.5, 0.5, {{"DeltaY", -3}});
    ASSERT_FALSE(log_.isEmpty());
    EXPECT_TRUE(log_.first().startsWith("es-zdown"));
    EXPECT_TRUE(log_.last().startsWith("es-zwheel 8 "));
}

// ---- Keys ----

struct KeyRecorder {
    NotificationObserverSet observers;
    QStringList keys;
    KeyRecorder() {
        observers.add("PTL_SEND_KEY_DOWN_WITH_SCANCODE", [this](const Notification& n) {
            keys << "down " + n.userInfo.value("ScanCode").toString();
        });
        observers.add("PTL_SEND_KEY_UP_WITH_SCANCODE", [this](const Notification& n) {
            keys << "up " + n.userInfo.value("ScanCode").toString();
        });
        observers.add("MAC_LOCKING_FOUND", [this](const Notification&) { keys << "locking"; });
    }
};

struct KeyCase {
    const char* name;
    bool commandAsControl;
    PTLKeyWindow window;
    bool ctrlHeld, cmdHeld;
    std::vector<std::pair<bool, int>> presses;  // (down?, raw scan code)
    QStringList expected;
};
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}
class Keys : public Routing, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, RawKeysBecomePhoneKeys) {
    const auto& c = GetParam();
    defaults_.values["ENABLE_COMMAND_AS_CONTROL"] = c.commandAsControl;
    mc_.key = c.window;
    mc_.ctrlHeld = c.ctrlHeld;
    mc_.cmdHeld = c.cmdHeld;
    startSession(1);
    KeyRecorder rec;
    for (auto [down, code] : c.presses) {
        if (down)
            session_->hidListenerKeyDownForKeyWithScanCode(code);
        else
            session_->hidListenerKeyUpForKeyWithScanCode(code);
    }
    EXPECT_EQ(rec.keys, c.expected) << rec.keys.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Keys,
    ::testing::Values(
        KeyCase{"CmdBackspaceIsDeleteWithCommandAsControl",
                true,
                PTLKeyWindow::PhoneScreen,
                false,
                true,
                {{true, 125}, {true, 14}, {false, 14}, {false, 125}},
                {"down 29", "down 111", "up 111", "up 29"}},
        KeyCase{"CmdBackspaceStaysWithoutIt",
                false,
                PTLKeyWindow::PhoneScreen,
                false,
                true,
                {{true, 125}, {true, 14}, {false, 14}, {false, 125}},
                {"down 125", "down 14", "up 14", "up 125"}},
        KeyCase{"FnBackspaceIsDeleteAndFnIsNeverSent",
                false,
                PTLKeyWindow::PhoneScreen,
                false,
                false,
                {{true, 464}, {true, 14}, {false, 14}, {false, 464}},
                {"down 111", "up 111"}},
        KeyCase{
            "CtrlCmdQLocksTheMac", false, PTLKeyWindow::PhoneScreen, true, true, {{true, 16}}, {"locking"}},
        KeyCase{"OtherWindowSendsNothing",
                false,
                PTLKeyWindow::Other,
                false,
                false,
                {{true, 30}, {false, 30}},
                {}},
        KeyCase{"TLWindowOnlyVAndControl",
                false,
                PTLKeyWindow::TLWindow,
                false,
                false,
                {{true, 30}, {false, 30}, {true, 29}, {false, 29}},
                {"down 29", "up 29"}},
        // Paste: V's key-up goes out at once, and the real key-up is not sent again.
        KeyCase{"CmdVInTLWindowPastesOnce",
                true,
                PTLKeyWindow::TLWindow,
                false,
                true,
                {{true, 125}, {true, 47}, {false, 47}, {false, 125}},
                {"down 29", "down 47", "up 47", "up 29"}},
        KeyCase{"CtrlVPastesOnce",
                false,
                PTLKeyWindow::PhoneScreen,
                true,
                false,
                {{true, 29}, {true, 47}, {false, 47}, {false, 29}},
                {"down 29", "down 47", "up 47", "up 29"}},
        KeyCase{"PlainVKeepsItsOwnUp",
                false,
                PTLKeyWindow::PhoneScreen,
                false,
                false,
                {{true, 47}, {false, 47}},
                {"down 47", "up 47"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Routing, InactiveApplicationSendsNoKeys) {
    mc_.active = false;
    startSession(1);
    KeyRecorder rec;
    session_->hidListenerKeyDownForKeyWithScanCode(30);
    EXPECT_TRUE(rec.keys.isEmpty());
}

// The mode-change hot key takes the window away while its keys are down: the keys typed into the
// window still go up on the phone, and a key pressed elsewhere still sends nothing.
TEST_F(Routing, KeysTypedIntoTheWindowGoUpAfterItLosesTheKeys) {
    startSession(1);
    KeyRecorder rec;
    session_->hidListenerKeyDownForKeyWithScanCode(29);
    session_->hidListenerKeyDownForKeyWithScanCode(15);
    mc_.key = PTLKeyWindow::Other;
    session_->hidListenerKeyDownForKeyWithScanCode(30);
    session_->hidListenerKeyUpForKeyWithScanCode(30);
    session_->hidListenerKeyUpForKeyWithScanCode(15);
    session_->hidListenerKeyUpForKeyWithScanCode(29);
    session_->hidListenerKeyUpForKeyWithScanCode(29);
    EXPECT_EQ(rec.keys, (QStringList{"down 29", "down 15", "up 15", "up 29"}));
    EXPECT_FALSE(session_->isCtrlPressing()) << "the Control the phone let go of is not held here either";
}

TEST_F(Routing, KeyboardListenerKeysSkipModifiers) {
    startSession(1);
    session_->keyboardEventListenerKeyDownForKeyWithScanCode(42);
    session_->keyboardEventListenerKeyDownForKeyWithScanCode(57);
    session_->keyboardEventListenerKeyUpForKeyWithScanCode(57);
    EXPECT_EQ(idc_->sent, (QStringList{"key-down 57", "key-up 57"}));
}

// The modifiers are those of the shared scan-code table, no more: right Meta (126) is none of
// them and reaches the phone as any other key does.
TEST_F(Routing, KeyboardListenerSkipsTheSharedModifiersOnly) {
    startSession(1);
    for (int modifier : {29, 42, 54, 56, 58, 97, 100, 125, 464}) {
        session_->keyboardEventListenerKeyDownForKeyWithScanCode(modifier);
        session_->keyboardEventListenerKeyUpForKeyWithScanCode(modifier);
    }
    session_->keyboardEventListenerKeyDownForKeyWithScanCode(126);
    session_->keyboardEventListenerKeyUpForKeyWithScanCode(126);
    EXPECT_EQ(idc_->sent, (QStringList{"key-down 126", "key-up 126"}));
}

// ---- Side buttons on the stepped clock ----

TEST_F(Routing, MenuWithoutHardwareKeyShortPressIsAppSwitch) {
    startSession(1);
    post("TLPTLMenuButtonDownNotification");
    clock_.advance(0.9);
    post("TLPTLMenuButtonUpNotification");
    EXPECT_EQ(log_, QStringList{"uibc-appswitch-up"});
}

TEST_F(Routing, MenuWithoutHardwareKeyHeldSendsMenuEverySecond) {
    startSession(1);
    post("TLPTLMenuButtonDownNotification");
    clock_.advance(2.5);
    post("TLPTLMenuButtonUpNotification");
    EXPECT_EQ(log_, (QStringList{"uibc-menu-down", "uibc-menu-up", "uibc-menu-down", "uibc-menu-up"}));
    EXPECT_EQ(clock_.pending(), 0u);
}

TEST_F(Routing, MenuWithHardwareKeyRepeatsEverySixth) {
    record_->values["hasHardwareMenuKey"] = true;
    startSession(1);
    post("TLPTLMenuButtonDownNotification");
    clock_.advance(0.51);  // 1/6 s in single precision: three repeats by 0.51 s
    post("TLPTLMenuButtonUpNotification");
    EXPECT_EQ(log_, (QStringList{"uibc-menu-down", "uibc-menu-down", "uibc-menu-down", "uibc-menu-down",
                                 "uibc-menu-up"}));
}

TEST_F(Routing, HomeRepeatsEverySecondAndIgnoresASecondDown) {
    startSession(1);
    post("TLPTLHomeButtonDownNotification");
    post("TLPTLHomeButtonDownNotification");
    clock_.advance(2.0);
    post("TLPTLHomeButtonUpNotification");
    clock_.advance(5.0);
    EXPECT_EQ(log_, (QStringList{"uibc-home-down", "uibc-home-down", "uibc-home-down", "uibc-home-up"}));
}

TEST_F(Routing, TypeTwoSideButtonsGoOverEventShareOnce) {
    startSession(2);
    post("HOME_BUTTON_DOWN_NEWPTL");
    clock_.advance(3);
    post("HOME_BUTTON_UP_NEWPTL");
    EXPECT_EQ(log_, (QStringList{"es-home-down", "es-home-up"}));
}

// When the UIBC channel starts: from an enabled announcement (not for the two models that wait
// for the first frame), never on port 0, and only once.
TEST_F(Routing, UibcStartsFromTheAnnouncementOrTheFirstFrame) {
    struct C {
        const char* name;
        const char* model;
        std::vector<std::pair<int, int>> announcements;  // (uibc_enable, uibc_port)
        bool firstFrame;
        int channels;
        int port;
    };
    for (const C& c :
         {C{"Disabled", "", {{0, 5000}}, true, 0, 0}, C{"Enabled", "", {{1, 5000}}, false, 1, 5000},
          C{"SecondKeepsFirst", "", {{1, 5000}, {1, 6000}}, false, 1, 6000},
          C{"PortZero", "", {{1, 0}}, true, 0, 0},
          C{"ModelWaitsForFrame", "XK-R400", {{1, 5000}}, false, 0, 5000},
          C{"ModelAtFirstFrame", "XK-R4005", {{1, 5000}}, true, 1, 5000},
          C{"ModelFirstFrameWithoutPort", "XK-R400", {}, true, 0, 0}}) {
        record_->values["modelName"] = QString::fromLatin1(c.model);
        record_->values["ptlType"] = 1;
        int made = 0;
        std::vector<int> ports;
        session_ = MTOperator::create<PTLController>(record_, record_, env_);
        session_->setInputChannelFactories(
            [&](const QString&, int port) {
                ++made;
                ports.push_back(port);
                return PTLUIBCChannel{MTOperator::create<ImmediateOperator>(),
                                      std::make_shared<RecUIBC>(&log_)};
            },
            {});
        session_->start();
        ASSERT_TRUE(waitUntil([&] { return session_->ptlStateController() != nullptr; }));
        for (auto [enable, port] : c.announcements) {
            auto uibc = std::make_shared<::UIBC_Status>();
            uibc->uibc_enable = enable;
            uibc->uibc_port = port;
            NotificationCenter::defaultCenter().post("UIBC_Status", uibc);
        }
        if (c.firstFrame) {
            auto status = std::make_shared<Rtsp_Status>();
            status->status = kRtspStatusFirstPicture;
            NotificationCenter::defaultCenter().post("Status_Notification", status);
        }
        EXPECT_EQ(made, c.channels) << c.name;
        EXPECT_EQ(session_->uibcPort(), c.port) << c.name;
        if (made) {
            EXPECT_EQ(ports.front(), c.announcements.front().second) << c.name;
        }
        session_->stop();
        session_.reset();
    }
}

// Presentation mode: the sink-work state is not told to the phone, and the first frame asks the
// phone to remove its black screen.
TEST_F(Routing, PresentationModeKeepsSinkWorkToItselfAndLiftsTheBlackScreen) {
    startSession(1);
    window_.sideBySide = true;  // turned on after the enable, which switches it off
    session_->idcDidChangePTLState(IDCPTLStateIdle);
    idc_->sent.clear();
    NotificationCenter::defaultCenter().post("PTLSinkWantToUseNotification");
    EXPECT_EQ(idc_->sent, QStringList{"enable-request"});
    auto status = std::make_shared<Rtsp_Status>();
    status->status = kRtspStatusFirstPicture;
    NotificationCenter::defaultCenter().post("Status_Notification", status);
    EXPECT_EQ(idc_->sent.last(), "remove-black true");
}

TEST_F(Routing, LockKeyStateFollowsCapsLock) {
    mc_.caps = true;
    startSession(1);
    post("SendCapsLockStatus");
    EXPECT_EQ(idc_->sent, QStringList{"lock 0 1 0"});
    EXPECT_TRUE(session_->isSendCapslockStatus());
}

}  // namespace
