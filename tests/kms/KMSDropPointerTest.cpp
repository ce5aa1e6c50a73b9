// Files dragged from another application onto the phone window's mirrored screen, on an X server
// (the desktop session of the windowed tests), with the real pieces on both sides of the phone:
// the mirrored screen's input surface and the session send the pointer over UIBC to the
// simulated phone's input end, and the drop view's drag goes over the keyboard/mouse channel to
// the simulated phone (both in process, real sockets on 127.0.0.1).
//
// While files are dragged over the mirror, and after the drop until the phone takes the pointer
// again ("UIBC_RESUME") when its application can say so, the user's pointer never reaches the
// phone; the drag itself travels as the phone's drag messages (press at the phone's last point,
// moves with a file, the drop point), or, for a phone without the newer drag logic, as moves of
// the phone's pointer and the drop point.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

#include "DragSourceWindow.h"
#include "KmsPhoneFixture.h"
#include "PTLControllerTestSupport.h"
#include "foundation/Settings.h"
#include "kms/KMSController.h"
#include "phonesim/input/InputRecorder.h"
#include "phonesim/kms/PhoneKms.h"
#include "screenshare/MouseCapturingView.h"
#include "screenshare/PTLDisplayInfo.h"
#include "screenshare/PTLWindowHost.h"
#include "stream/StreamRecords.h"
#include "support/LoopbackRecord.h"
#include "support/TestSupport.h"
#include "transfer/DragDropView.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

using tvtest::waitFor;

using kmstest::xdotool;

// The drop view's drag as the application wires it: named notifications on the default centre,
// which the keyboard/mouse controller carries to the phone, and the files offered at the drop.
class Drops : public DragDropServices {
public:
    void sendDragEnterMessage() override {}
    void mouseLeftDown(const QPointF& ratio) override { post("MOUSE_LEFT_DOWN", ratio); }
    void moveFileDrag(const QPointF& ratio) override { post("MOVE_FILE_DRAG", ratio); }
    void mouseMove(const QPointF& ratio) override { post("TLPTLMouseMoveNotification", ratio); }
    void moveFileDrop(const QPointF& ratio) override { post("MOVE_FILE_DROP", ratio); }
    QPointF lastMousePointRatio() const override {
        return PTLDisplayInfo::sharedInstance().getLastMousePoint();
    }
    void sendFileToPTL(const QStringList& paths, qint64 operation, qint64 id) override {
        controller->startFileSend(paths, operation, id, QStringLiteral("PTL"));
    }
    static void post(const char* name, const QPointF& ratio) {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name), {},
                                                 {{QStringLiteral("TLPTLMouseXRatioKey"), ratio.x()},
                                                  {QStringLiteral("TLPTLMouseYRatioKey"), ratio.y()}});
    }
    KMSController* controller = nullptr;
};

// The input surface reads the drop view through the window's host, as in the application.
class WindowHost : public PTLWindowHost {
public:
    explicit WindowHost(DragDropView& view) : view_(view) {}
    bool dragDropIsDragging() override { return view_.isDragging(); }

private:
    DragDropView& view_;
};

struct ApplicationFirst {
    ApplicationFirst() { ensureTestApp(); }
};

struct DropCase {
    const char* name;
    const char* apkVersion;
    // The phone's application takes the pointer back only when it says so.
    bool waitsForResume;
    // "DnDSupport": the phone shows the drag from its own drag messages; without it, the phone's
    // pointer follows the drag as plain moves.
    bool newLogic = true;
};
void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.name;
}

class KMSDropPointerTest : public ::testing::TestWithParam<DropCase>, private ApplicationFirst {
protected:
    void SetUp() override {
        QFile f(root_.path() + "/dragged.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("dragged");
        f.close();
        Settings::standardUserDefaults().setValue(QStringLiteral("DnDSupport"), GetParam().newLogic);
        Settings::standardUserDefaults().setValue(QStringLiteral("apkVersion"),
                                                  QString::fromLatin1(GetParam().apkVersion));
        PTLDisplayInfo::sharedInstance().setResulationWidthHeight(1080, 2220);
        PTLDisplayInfo::sharedInstance().setLastMousePoint(QPointF(0.5, 0.25));

        // The keyboard/mouse channel; the phone keeps the offered files waiting (no answer), so
        // only its resume request gives the pointer back.
        auto options = kmstest::usbPhoneOptions();
        options.width = 1000;
        options.height = 2000;
        ASSERT_TRUE(kmstest::startPhone(phone_, options));
        ASSERT_EQ(phone_->command("upload-answer ignore"), QString());
        controller_ = kmstest::makeController(nullptr, kmstest::controllerConfig(*phone_));
        controller_->start();
        ASSERT_TRUE(waitFor([&] {
            return controller_->state() == MTOperator::Started && phone_->isChannelUp() &&
                   controller_->screenManager() &&
                   !controller_->screenManager()->virtualScreenSize().isEmpty();
        }));
        drops_.controller = controller_.get();

        // The screen-sharing session of a type-1 phone, its UIBC channel to the phone's input end.
        ASSERT_TRUE(uibcEnd_.start());
        startSession();
        ASSERT_TRUE(waitFor([&] { return uibcEnd_.connected(); }));

        // The mirrored screen's input surface with the drop view on it.
        setPTLWindowHost(&host_);
        surface_.setWindowFlag(Qt::FramelessWindowHint);
        surface_.setGeometry(300, 40, 200, 200);
        dropView_.attachTo(&surface_);
        surface_.show();
        ASSERT_TRUE(waitFor([&] { return surface_.isVisible(); }));
        surface_.startCapturingMouse();
        middleUps_.add(QStringLiteral("TLPTLMouseMiddleUpNotification"),
                       [this](const Notification&) { ++middleUps; });

        ASSERT_TRUE(source_.start(QString::fromUtf8(TV_DRAG_SOURCE_WINDOW), 20, 40, {f.fileName()}));
    }
    void TearDown() override {
        source_.stop();
        middleUps_.clear();
        setPTLWindowHost(nullptr);
        if (session_) {
            session_->stop();
        }
        session_.reset();
        controller_.reset();
        phone_.reset();
        uibcEnd_.stop();
        PTLDisplayInfo::sharedInstance().setResulationWidthHeight(0, 0);
        Settings::standardUserDefaults().remove(QStringLiteral("DnDSupport"));
        Settings::standardUserDefaults().remove(QStringLiteral("apkVersion"));
    }

    void startSession() {
        using namespace sstest;
        record_->values["ptlType"] = 1;
        env_.createDeviceEventChannel = [this](PTLController*) {
            return PTLDeviceEventChannel{MTOperator::create<ImmediateOperator>(), idc_};
        };
        env_.mainController = &mc_;
        env_.defaults = &defaults_;
        env_.window = [this] { return &window_; };
        env_.clock = &clock_;
        session_ = MTOperator::create<PTLController>(record_, record_, env_);
        session_->setInputChannelFactories(
            [this](const QString&, int) {
                return makeUIBCChannel(QStringLiteral("127.0.0.1"), uibcEnd_.port());
            },
            [](const QString& host, int port) { return makeEventShareChannel(host, port); });
        session_->start();
        ASSERT_TRUE(waitFor([&] {
            return session_->ptlStateController() &&
                   !session_->ptlStateController()->screenShareStatus().isNull();
        }));
        session_->idcDidEnableScreenShareWithResultStatus(ScreenShareEnabledWfdRequestComplete,
                                                          ScreenShareEnabledStatusConnecting);
        ASSERT_TRUE(waitFor(
            [&] { return session_->streamClient() && !session_->streamClient()->screenSize().isEmpty(); }));
        auto uibc = std::make_shared<::UIBC_Status>();
        uibc->uibc_enable = 1;
        uibc->uibc_port = 5000;
        NotificationCenter::defaultCenter().post("UIBC_Status", uibc);
    }

    bool dragTo(int x, int y) { return source_.dragTo(x, y); }

    // The pointer messages the phone received on the keyboard/mouse channel, as "NAME X Y".
    QStringList kmsPointer() const {
        QStringList lines;
        for (const auto& m : phone_->received()) {
            if (m.packet.type != phonesim::kms::kMouse) {
                continue;
            }
            if (const auto e = phonesim::kms::parseMouse(m.packet.payload)) {
                const char* name = phonesim::kms::mouseEventName(e->code);
                lines << QStringLiteral("%1 %2 %3")
                             .arg(QString::fromLatin1(name ? name : "?"))
                             .arg(e->x)
                             .arg(e->y);
            }
        }
        return lines;
    }
    // The UIBC packets the phone's input end received, by kind ("down", "up", "move", "other").
    QStringList uibcKinds() const {
        QStringList kinds;
        for (const QByteArray& p : phonesim::InputRecorder::uibcPackets(uibcEnd_.bytes())) {
            const int kind = p.size() > 4 ? quint8(p[4]) : -1;
            kinds << (kind == 0 ? "down" : kind == 1 ? "up" : kind == 2 ? "move" : "other");
        }
        return kinds;
    }
    // Real input on the mirror: moves, a left click, then a middle click, whose notification
    // (no guard holds it back) shows that everything before it was handled.
    void pointerOnTheMirror() {
        const int before = middleUps;
        ASSERT_TRUE(xdotool({"mousemove", "420", "150"}));
        ASSERT_TRUE(xdotool({"mousemove", "440", "170"}));
        ASSERT_TRUE(xdotool({"click", "1"}));
        ASSERT_TRUE(xdotool({"click", "2"}));
        ASSERT_TRUE(waitFor([&] { return middleUps > before; }));
    }

    QTemporaryDir root_;
    std::unique_ptr<phonesim::kms::PhoneKms> phone_;
    std::shared_ptr<KMSController> controller_;
    Drops drops_;
    phonesim::InputRecorder uibcEnd_;
    std::shared_ptr<sstest::FakeRecord> record_ = std::make_shared<sstest::FakeRecord>();
    std::shared_ptr<sstest::FakeIDC> idc_ = std::make_shared<sstest::FakeIDC>();
    sstest::FakeWindow window_;
    sstest::FakeMainController mc_;
    sstest::FakeDefaults defaults_;
    PTLSteppedClock clock_;
    PTLSessionEnvironment env_;
    std::shared_ptr<PTLController> session_;
    MouseCapturingView surface_;
    DragDropView dropView_{&drops_};
    WindowHost host_{dropView_};
    NotificationObserverSet middleUps_;
    int middleUps = 0;
    kmstest::DragSourceWindow source_;
};

TEST_P(KMSDropPointerTest, PointerStaysOffThePhoneWhileFilesAreDraggedOverTheMirror) {
    ASSERT_TRUE(dragTo(400, 140));
    ASSERT_TRUE(waitFor([&] { return dropView_.isDragging(); }));
    if (GetParam().newLogic) {
        // The phone is pressed at its last pointer point, then follows the drag with a file.
        ASSERT_TRUE(waitFor([&] { return kmsPointer().size() >= 2; })) << qPrintable(kmsPointer().join(", "));
        // The press is where the phone's pointer last was (the mirror's moves stop with the drag).
        const QPointF last = PTLDisplayInfo::sharedInstance().getLastMousePoint();
        EXPECT_EQ(kmsPointer().first(),
                  QStringLiteral("left-down %1 %2").arg(int(last.x() * 1000)).arg(int(last.y() * 2000)));
        EXPECT_TRUE(kmsPointer().at(1).startsWith("move-file-drag ")) << qPrintable(kmsPointer().join(", "));
    } else {
        // The phone's pointer follows the drag; no press, nothing of the drag on the channel.
        ASSERT_TRUE(waitFor([&] { return uibcKinds().contains("move"); }));
        EXPECT_EQ(uibcKinds().filter("move").size(), uibcKinds().size());
        EXPECT_TRUE(kmsPointer().isEmpty()) << qPrintable(kmsPointer().join(", "));
    }

    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(waitFor([&] {
        return !kmsPointer().isEmpty() && kmsPointer().last().startsWith("file-drop ");
    })) << qPrintable(kmsPointer().join(", "));
    if (!GetParam().newLogic) {
        EXPECT_EQ(kmsPointer().size(), 1) << qPrintable(kmsPointer().join(", "));
    }
    ASSERT_TRUE(waitFor([&] {  // the files were offered
        return std::any_of(phone_->requestTexts().begin(), phone_->requestTexts().end(),
                           [](const QByteArray& t) { return t.contains("InitFileTransfer"); });
    }));
    EXPECT_EQ(dropView_.isDragging(), GetParam().waitsForResume);

    if (GetParam().waitsForResume) {
        // The phone still finishes the drop: the user's pointer on the mirror goes nowhere.
        ASSERT_NO_FATAL_FAILURE(pointerOnTheMirror());
        EXPECT_TRUE(dropView_.isDragging());
        phone_->sendRequestJson(R"({"TYPE":"REQ","MSG":"UIBC_RESUME"})");
        ASSERT_TRUE(waitFor([&] { return !dropView_.isDragging(); }));
    }

    // The pointer is the phone's again: a click reaches it, and it is the only press that ever
    // did. (Once the pointer is the phone's, the pointer coming back into the window after the
    // drag may be a move of its own.)
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(waitFor([&] { return uibcKinds().contains("up"); }));
    QStringList kinds = uibcKinds();
    if (!GetParam().waitsForResume) {
        kinds.removeAll("move");
    }
    EXPECT_EQ(kinds, (QStringList{"down", "up"}));
}

INSTANTIATE_TEST_SUITE_P(Phones, KMSDropPointerTest,
                         ::testing::Values(DropCase{"ResumesWhenThePhoneSaysSo", "1.3.00.25", true},
                                           DropCase{"OlderAppResumesAtTheDrop", "1.3.00.24", false},
                                           DropCase{"OlderDragLogicMovesThePhonesPointer", "1.3.00.24", false,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
