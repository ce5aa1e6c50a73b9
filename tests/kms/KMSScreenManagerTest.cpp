// The pointer engine on a fake input source: one table of runs, each a few displays, a phone
// size, a speed and a list of events, checked against what the engine told its delegate and what
// it asked of the source (take the pointer, give it back). Then the engine's life cycle: a source
// that does not start, one that fails later, and a stop while the pointer is on the phone.
#include <gtest/gtest.h>

#include <QStringList>

#include "foundation/ShortCutKeys.h"
#include "foundation/ShortCutRecorderStore.h"
#include "kms/KMSScreenManager.h"
#include "support/TestSupport.h"

namespace {

QString pt(QPointF p) {
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

class FakeSource : public KMSInputSource {
public:
    explicit FakeSource(QStringList& log) : log_(log) {}
    bool start(KMSInputSink* sink, QString* error) override {
        if (refuse) {
            *error = QStringLiteral("refused");
            return false;
        }
        sink_ = sink;
        log_ << QStringLiteral("source start");
        return true;
    }
    void stop() override { log_ << QStringLiteral("source stop"); }
    void capture(QPointF pin) override {
        ++epoch;
        log_ << QStringLiteral("capture ") + pt(pin);
    }
    void release(QPointF at) override {
        ++epoch;
        pointer = at;
        log_ << QStringLiteral("release ") + pt(at);
    }
    QPointF pointerLocation() const override { return pointer; }

    bool refuse = false;
    quint64 epoch = 0;
    QPointF pointer{10, 10};
    KMSInputSink* sink_ = nullptr;

private:
    QStringList& log_;
};

class Recorder : public KMSScreenManagerDelegate {
public:
    explicit Recorder(QStringList& log) : log_(log) {}
    void screenManagerActivatedVirtualScreen(KMSScreenManager*, const KMSVirtualScreen& vs) override {
        log_ << QStringLiteral("activated ") + vs.relativePositionString();
    }
    void screenManagerDeactivatedVirtualScreen(KMSScreenManager*, const KMSVirtualScreen&) override {
        log_ << QStringLiteral("deactivated");
    }
    void screenManagerMouseDidMoveInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                          QPointF p) override {
        log_ << QStringLiteral("move ") + pt(p);
    }
    void screenManagerLeftMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                                 QPointF p) override {
        log_ << QStringLiteral("left down ") + pt(p);
    }
    void screenManagerLeftMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                               QPointF p) override {
        log_ << QStringLiteral("left up ") + pt(p);
    }
    void screenManagerRightMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                                  QPointF p) override {
        log_ << QStringLiteral("right down ") + pt(p);
    }
    void screenManagerRightMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                                QPointF p) override {
        log_ << QStringLiteral("right up ") + pt(p);
    }
    void screenManagerOtherMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                                  QPointF p) override {
        log_ << QStringLiteral("middle down ") + pt(p);
    }
    void screenManagerOtherMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                                QPointF p) override {
        log_ << QStringLiteral("middle up ") + pt(p);
    }
    void screenManagerMouseScrollUpInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                           QPointF p) override {
        log_ << QStringLiteral("scroll up ") + pt(p);
    }
    void screenManagerMouseScrollDownInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                             QPointF p) override {
        log_ << QStringLiteral("scroll down ") + pt(p);
    }
    void screenManagerKeyDownInVirtualScreenScanCode(KMSScreenManager*, const KMSVirtualScreen*,
                                                     qint32 code) override {
        log_ << QStringLiteral("key down %1").arg(code);
    }
    void screenManagerKeyUpInVirtualScreenScanCode(KMSScreenManager*, const KMSVirtualScreen*,
                                                   qint32 code) override {
        log_ << QStringLiteral("key up %1").arg(code);
    }
    void screenManagerDesktopShortCutInVirtualScreen(KMSScreenManager*, int keyCode,
                                                     quint32 modifier) override {
        log_ << QStringLiteral("desktop key %1 %2").arg(keyCode).arg(modifier, 0, 16);
    }
    bool screenManagerShouldFollowDesktopDrag(KMSScreenManager*, const KMSVirtualScreen&, QPointF) override {
        return desktopDrag;
    }

    bool desktopDrag = false;  // another application's drag runs

private:
    QStringList& log_;
};

// Starts (the operator's start runs through the event loop) or stops an engine and waits for it.
void startAndWait(MTOperator& op) {
    op.start();
    ASSERT_TRUE(tvtest::waitFor([&] { return op.state() == MTOperator::Started; },
                                std::chrono::milliseconds(tvtest::kWaitMs)));
}
void stopAndWait(MTOperator& op) {
    op.stop();
    ASSERT_TRUE(tvtest::waitFor([&] { return op.state() == MTOperator::Stopped; },
                                std::chrono::milliseconds(tvtest::kWaitMs)));
}

using T = KMSInputEvent::Type;
using Displays = QList<std::pair<QString, QRectF>>;

// One event: its type, the desktop location, the raw delta, the wheel or the keycode.
struct Ev {
    T type;
    QPointF at;
    QPointF d;
    int extra = 0;
};

Ev move(QPointF at, QPointF d) {
    return {T::MouseMoved, at, d};
}
Ev button(T type, QPointF at = {}) {
    return {type, at, {999, 999}};  // a delta on a button event must be ignored
}
Ev key(T type, int keycode) {
    return {type, {}, {}, keycode};
}

const QRectF kA(0, 0, 1920, 1080);
const QRectF kB(1920, 0, 1920, 1080);
// A phone of 1080 x 2160 beside a display 1080 high: 540 points wide, two phone pixels a point.
const QSizeF kPhone(1080, 2160);

struct Case {
    const char* what;
    Displays displays;
    QSizeF phone;
    double speed;
    std::vector<Ev> events;
    QStringList expected;
};

class KMSScreenManagerTest : public ::testing::Test {
protected:
    std::shared_ptr<KMSScreenManager> makeEngine(Displays displays, bool refuse = false) {
        ensureTestApp();
        KMSScreenManagerConfig config;
        config.displays = [displays] { return displays; };
        config.sourceFactory = [this, refuse] {
            auto s = std::make_unique<FakeSource>(log_);
            s->refuse = refuse;
            source_ = s.get();
            return s;
        };
        auto engine = MTOperator::create<KMSScreenManager>(config);
        engine->setDelegate(&recorder_);
        return engine;
    }
    void feed(KMSScreenManager& engine, Ev e) {
        KMSInputEvent event;
        event.type = e.type;
        event.location = e.at;
        event.delta = e.d;
        if (e.type == T::ScrollWheel) {
            event.scrollDelta = e.extra;
        } else {
            event.keycode = quint32(e.extra);
        }
        event.captureEpoch = source_->epoch;
        engine.inputSourceDidReceiveEvent(event);
    }

    QStringList log_;
    Recorder recorder_{log_};
    FakeSource* source_ = nullptr;
};

TEST_F(KMSScreenManagerTest, RunsOfEventsGiveTheirDelegateCallsAndCaptures) {
    const QPointF edgeA(1919, 540);
    const Case cases[] = {
        {"enter over the right edge, move with speed 1.5, leave over the inner edge",
         {{"A", kA}},
         kPhone,
         1.5,
         {move(edgeA, {5, 0}), move(edgeA, {10, 0}), move(edgeA, {-100, 0})},
         {"capture 1919,540", "activated Right", "move 0,1080", "move 35,1080", "release 1919,540",
          "deactivated"}},
        {"speed 50 gives factor 1",
         {{"A", kA}},
         kPhone,
         50,
         {move(edgeA, {5, 0}), move(edgeA, {10, 4})},
         {"capture 1919,540", "activated Right", "move 0,1080", "move 30,1092"}},
        {"speed 10 gives factor 10 (the threshold is strictly above 10)",
         {{"A", kA}},
         kPhone,
         10,
         {move(edgeA, {5, 0}), move(edgeA, {10, 0})},
         {"capture 1919,540", "activated Right", "move 0,1080", "move 120,1080"}},
        {"speed 0 counts as 1",
         {{"A", kA}},
         kPhone,
         0,
         {move(edgeA, {5, 0}), move(edgeA, {10, 0})},
         {"capture 1919,540", "activated Right", "move 0,1080", "move 30,1080"}},
        {"a move without motion sends nothing; moves are clamped to the phone",
         {{"A", kA}},
         kPhone,
         1.5,
         {move(edgeA, {5, 0}), move(edgeA, {0, 0}), move(edgeA, {2000, -2000})},
         {"capture 1919,540", "activated Right", "move 0,1080", "move 1079,0"}},
        {"enter over the left edge: the entry column is clamped by the first move",
         {{"A", kA}},
         kPhone,
         1.5,
         {move({0, 270}, {-4, 0}), move({0, 270}, {-2, 0})},
         {"capture 0,270", "activated Left", "move 1080,540", "move 1073,540"}},
        {"two displays side by side: the inner edges lead to the other display",
         {{"A", kA}, {"B", kB}},
         kPhone,
         1.5,
         // The display of the previous desktop event decides; B's edge is reached by a move on B.
         {move(edgeA, {5, 0}), move({3839, 540}, {0, 1}), move({3839, 540}, {5, 0})},
         {"capture 3839,540", "activated Right", "move 0,1080"}},
        {"a neighbour beside the strip of a virtual screen makes it unreachable",
         {{"A", kA}, {"B", {1920, 300, 1920, 1080}}},
         kPhone,
         1.5,
         {move({1919, 100}, {5, 0}), move({-0.0, 100}, {-5, 0})},
         {"capture 0,100", "activated Left", "move 1080,200"}},
        {"three displays, the last one offset",
         {{"A", kA}, {"B", kB}, {"C", {3840, 200, 1280, 1024}}},
         kPhone,
         1.5,
         {move({5119, 712}, {0, 1}), move({5119, 712}, {3, 0})},
         {"capture 5119,712", "activated Right", "move 0,1080"}},
        {"no phone size yet: nothing can be entered",
         {{"A", kA}},
         QSizeF(0, 0),
         1.5,
         {move(edgeA, {5, 0})},
         {}},
        {"buttons carry no delta; every button and the wheel reach the phone",
         {{"A", kA}},
         kPhone,
         1.5,
         {move(edgeA, {5, 0}),
          button(T::LeftMouseDown),
          button(T::LeftMouseUp),
          button(T::RightMouseDown),
          button(T::RightMouseUp),
          button(T::OtherMouseDown),
          button(T::OtherMouseUp),
          {T::ScrollWheel, edgeA, {}, 1},
          {T::ScrollWheel, edgeA, {}, -2},
          {T::ScrollWheel, edgeA, {}, 0}},
         {"capture 1919,540", "activated Right", "move 0,1080", "left down 0,1080", "left up 0,1080",
          "right down 0,1080", "right up 0,1080", "middle down 0,1080", "middle up 0,1080",
          "scroll up 0,1080", "scroll down 0,1080"}},
        {"keys and modifiers go as scan codes; keys on the desktop do not",
         {{"A", kA}},
         kPhone,
         1.5,
         {key(T::KeyDown, 38), move(edgeA, {5, 0}), key(T::KeyDown, 50), key(T::KeyDown, 38),
          key(T::KeyUp, 38), key(T::KeyUp, 50)},
         {"capture 1919,540", "activated Right", "move 0,1080", "key down 42", "key down 30", "key up 30",
          "key up 42"}},
        {"keys and buttons still down on the phone are released when the pointer leaves",
         {{"A", kA}},
         kPhone,
         1.5,
         {move(edgeA, {5, 0}),
          key(T::KeyDown, 38),
          key(T::KeyDown, 37),
          button(T::LeftMouseDown),
          {T::LeftMouseDragged, edgeA, {-20, 0}},
          key(T::KeyUp, 38)},
         {"capture 1919,540", "activated Right", "move 0,1080", "key down 30", "key down 29",
          "left down 0,1080", "left up 0,1080", "key up 29", "key up 30", "release 1919,540", "deactivated"}},
        {"just back on the desktop: the next event cannot enter again, the one after can",
         {{"A", kA}},
         kPhone,
         1.5,
         {move(edgeA, {5, 0}), move(edgeA, {-5, 0}), move(edgeA, {5, 0}), move(edgeA, {5, 0})},
         {"capture 1919,540", "activated Right", "move 0,1080", "release 1919,540", "deactivated",
          "capture 1919,540", "activated Right", "move 0,1080"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log_.clear();
        auto engine = makeEngine(c.displays);
        startAndWait(*engine);
        engine->setVirtualScreenSize(c.phone);
        engine->setMouseSpeed(c.speed);
        log_.clear();
        for (const auto& e : c.events) {
            feed(*engine, e);
        }
        EXPECT_EQ(log_, c.expected);
        stopAndWait(*engine);
    }
}

// Another application's drag pushed onto the phone: its source holds the pointer, so nothing is
// taken while it is followed; the keys stay the desktop's, Escape (which cancels the drag there)
// brings the pointer back, and the release hands the pointer to the phone as usual.
TEST_F(KMSScreenManagerTest, ADesktopDragOnThePhoneIsFollowedWithoutTakingThePointer) {
    const QPointF edgeA(1919, 540);
    auto drag = [](QPointF at, QPointF d) { return Ev{T::LeftMouseDragged, at, d}; };
    const struct {
        const char* what;
        bool desktopDrag;
        std::vector<Ev> events;
        QStringList expected;
    } cases[] = {
        {"followed; keys are not sent; the release takes the pointer",
         true,
         {drag(edgeA, {5, 0}), drag(edgeA, {10, 0}), key(T::KeyDown, 38), key(T::KeyUp, 38),
          button(T::LeftMouseUp, edgeA), move(edgeA, {10, 0})},
         {"activated Right", "move 0,1080", "move 35,1080", "left up 35,1080", "capture 1919,540",
          "move 70,1080"}},
        {"Escape brings the pointer back; a later push follows again",
         true,
         {drag(edgeA, {5, 0}), key(T::KeyDown, 9), key(T::KeyUp, 9), drag(edgeA, {5, 0}),
          drag(edgeA, {5, 0})},
         {"activated Right", "move 0,1080", "release 1919,540", "deactivated", "activated Right",
          "move 0,1080"}},
        {"pushed back over the inner edge the drag is the desktop's; the next visit takes the pointer",
         true,
         {drag(edgeA, {5, 0}), drag(edgeA, {-100, 0}), move(edgeA, {5, 0}), move(edgeA, {5, 0})},
         {"activated Right", "move 0,1080", "release 1919,540", "deactivated", "capture 1919,540",
          "activated Right", "move 0,1080"}},
        {"a left drag without a desktop drag takes the pointer",
         false,
         {drag(edgeA, {5, 0})},
         {"capture 1919,540", "activated Right", "move 0,1080"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder_.desktopDrag = c.desktopDrag;
        auto engine = makeEngine({{"A", kA}});
        startAndWait(*engine);
        engine->setVirtualScreenSize(kPhone);
        log_.clear();
        for (const auto& e : c.events) {
            feed(*engine, e);
        }
        EXPECT_EQ(log_, c.expected);
        stopAndWait(*engine);
    }
}

TEST_F(KMSScreenManagerTest, EventsReadBeforeThePointerWasGivenBackCannotEnterAgain) {
    auto engine = makeEngine({{"A", kA}});
    startAndWait(*engine);
    engine->setVirtualScreenSize(kPhone);
    KMSInputEvent in{T::MouseMoved, {1919, 540}, {5, 0}};
    in.captureEpoch = source_->epoch;
    engine->inputSourceDidReceiveEvent(in);
    ASSERT_TRUE(engine->isInVirtualScreen());
    const quint64 beforeRelease = source_->epoch;
    KMSInputEvent out{T::MouseMoved, {1919, 540}, {-5, 0}};
    out.captureEpoch = beforeRelease;
    engine->inputSourceDidReceiveEvent(out);
    ASSERT_FALSE(engine->isInVirtualScreen());
    // Three more pushes read while the pointer was still held: all the desktop's.
    for (int i = 0; i < 3; ++i) {
        engine->inputSourceDidReceiveEvent(in);
        EXPECT_FALSE(engine->isInVirtualScreen()) << i;
    }
    stopAndWait(*engine);
}

// Moves read before the capture took effect (the source's count not yet reached) are the
// device's motion after the push that entered, and the phone's like any other: a push further on
// moves the pointer on the phone, a move back over the edge brings it back to the desktop.
TEST_F(KMSScreenManagerTest, MovesReadBeforeTheCaptureTookEffectAreThePhones) {
    struct Case {
        const char* name;
        QPointF late;
        QStringList want;  // after the entry's capture, activation and first move
        bool onPhone;
    };
    const Case cases[] = {
        {"a push further on", {10, 0}, {"move 35,1080"}, true},
        {"a move back over the edge", {-9, 0}, {"release 1919,540", "deactivated"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = makeEngine({{"A", kA}});
        startAndWait(*engine);
        engine->setVirtualScreenSize(kPhone);
        const quint64 beforeCapture = source_->epoch;
        KMSInputEvent in{T::MouseMoved, {1919, 540}, {5, 0}};
        in.captureEpoch = beforeCapture;
        engine->inputSourceDidReceiveEvent(in);
        ASSERT_TRUE(engine->isInVirtualScreen());
        ASSERT_GT(source_->epoch, beforeCapture);
        log_.clear();
        KMSInputEvent late{T::MouseMoved, {1919, 540}, c.late};
        late.captureEpoch = beforeCapture;
        engine->inputSourceDidReceiveEvent(late);
        EXPECT_EQ(log_, c.want);
        EXPECT_EQ(engine->isInVirtualScreen(), c.onPhone);
        stopAndWait(*engine);
    }
}

// Every start has a new source whose count of captures starts from 0 again.
TEST_F(KMSScreenManagerTest, AModeTurnedOffAndOnAgainStillTakesThePointerToThePhone) {
    auto engine = makeEngine({{"A", kA}});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        startAndWait(*engine);
        engine->setVirtualScreenSize(kPhone);
        feed(*engine, move({1919, 540}, {5, 0}));
        ASSERT_TRUE(engine->isInVirtualScreen());
        feed(*engine, move({1919, 540}, {-5, 0}));
        ASSERT_FALSE(engine->isInVirtualScreen());
        stopAndWait(*engine);
    }
}

TEST_F(KMSScreenManagerTest, AfterLeavingTheShowDelayAlsoAllowsEnteringAgain) {
    ensureTestApp();
    KMSScreenManagerConfig config;
    config.displays = [] { return Displays{{"A", kA}}; };
    config.sourceFactory = [this] {
        auto s = std::make_unique<FakeSource>(log_);
        source_ = s.get();
        return s;
    };
    config.cursorShowDelayMs = 1;
    auto engine = MTOperator::create<KMSScreenManager>(config);
    engine->setDelegate(&recorder_);
    startAndWait(*engine);
    engine->setVirtualScreenSize(kPhone);
    feed(*engine, move({1919, 540}, {5, 0}));
    feed(*engine, move({1919, 540}, {-5, 0}));
    ASSERT_FALSE(engine->isInVirtualScreen());
    // The delay's timer is the event waited for: once it ran, a push enters at once.
    ASSERT_TRUE(tvtest::waitFor(
        [&] {
            feed(*engine, move({1919, 540}, {5, 0}));
            return engine->isInVirtualScreen();
        },
        std::chrono::milliseconds(tvtest::kWaitMs)));
    stopAndWait(*engine);
}

TEST_F(KMSScreenManagerTest, StoppingOnThePhoneReleasesKeysAndThePointer) {
    auto engine = makeEngine({{"A", kA}});
    startAndWait(*engine);
    engine->setVirtualScreenSize(kPhone);
    feed(*engine, move({1919, 540}, {5, 0}));
    feed(*engine, key(T::KeyDown, 38));
    feed(*engine, button(T::RightMouseDown));
    log_.clear();
    stopAndWait(*engine);
    EXPECT_EQ(log_, (QStringList{"right up 0,1080", "key up 30", "deactivated", "source stop"}));
    EXPECT_FALSE(engine->isInVirtualScreen());
}

TEST_F(KMSScreenManagerTest, ANewDisplayLayoutBringsThePointerBack) {
    Displays displays{{"A", kA}};
    ensureTestApp();
    KMSScreenManagerConfig config;
    config.displays = [&displays] { return displays; };
    config.sourceFactory = [this] {
        auto s = std::make_unique<FakeSource>(log_);
        source_ = s.get();
        return s;
    };
    auto engine = MTOperator::create<KMSScreenManager>(config);
    engine->setDelegate(&recorder_);
    startAndWait(*engine);
    engine->setVirtualScreenSize(kPhone);
    const auto a = engine->actualScreens().value(0);
    feed(*engine, move({1919, 540}, {5, 0}));
    ASSERT_TRUE(engine->isInVirtualScreen());
    displays.append({"B", kB});
    engine->refreshScreens();
    EXPECT_FALSE(engine->isInVirtualScreen());
    ASSERT_EQ(engine->actualScreens().size(), 2);
    EXPECT_EQ(engine->actualScreens().value(0), a) << "the object of a display still there is kept";
    EXPECT_TRUE(log_.contains(QStringLiteral("deactivated")));
    stopAndWait(*engine);
}

TEST_F(KMSScreenManagerTest, ASourceThatCannotStartOrFailsLaterEndsTheEngineWithAnError) {
    {
        auto engine = makeEngine({{"A", kA}}, true);
        bool started = false;
        QObject::connect(engine.get(), &MTOperator::stateChanged,
                         [&](int s) { started |= s == MTOperator::Started; });
        engine->start();
        ASSERT_TRUE(tvtest::waitFor([&] { return engine->state() != MTOperator::SettingUp; },
                                    std::chrono::milliseconds(tvtest::kWaitMs)));
        ASSERT_TRUE(tvtest::waitFor([&] { return engine->state() == MTOperator::Stopped; },
                                    std::chrono::milliseconds(tvtest::kWaitMs)));
        EXPECT_FALSE(started) << "a source that did not start never makes the engine report started";
    }
    {
        auto engine = makeEngine({{"A", kA}});
        startAndWait(*engine);
        engine->setVirtualScreenSize(kPhone);
        feed(*engine, move({1919, 540}, {5, 0}));
        feed(*engine, key(T::KeyDown, 38));
        log_.clear();
        source_->sink_->inputSourceDidFail(QStringLiteral("the X connection broke"));
        ASSERT_TRUE(tvtest::waitFor([&] { return engine->state() == MTOperator::Stopped; },
                                    std::chrono::milliseconds(tvtest::kWaitMs)));
        EXPECT_EQ(log_, (QStringList{"key up 30", "deactivated", "source stop"}));
    }
}

// While the keyboard is held for the phone, the desktop's own keys (the stored mode-change hot key,
// Control+Tab here, and the reserved Super+Q) are asked for before anything goes to the phone:
// they reach the delegate as the desktop's, their releases stay the desktop's whatever is held by
// then, and the modifiers around them still go to the phone.
TEST_F(KMSScreenManagerTest, TheDesktopsKeysStayTheDesktopsWhileKeysGoToThePhone) {
    ShortCutRecorderStore::getDefaultShortCut(false);
    struct K {
        T type;
        quint32 keycode;
        quint32 keysym;
        quint32 modifiers;
    };
    const quint32 ctrl = ShortCutKeys::kControlMask;
    const K ctrlDown{T::KeyDown, 37, 0xffe3, 0}, tabDown{T::KeyDown, 23, 0xff09, ctrl},
        tabUp{T::KeyUp, 23, 0xff09, ctrl}, ctrlUp{T::KeyUp, 37, 0xffe3, ctrl};
    const struct {
        const char* what;
        bool onPhone;
        std::vector<K> keys;
        QStringList expected;
    } cases[] = {
        {"the hot key is the desktop's, its modifier the phone's",
         true,
         {ctrlDown, tabDown, tabUp, ctrlUp},
         {"key down 29", "desktop key 48 40000", "key up 29"}},
        {"released after its modifier, the hot key's release is still the desktop's",
         true,
         {ctrlDown, tabDown, ctrlUp, {T::KeyUp, 23, 0xff09, 0}},
         {"key down 29", "desktop key 48 40000", "key up 29"}},
        {"the same key without the modifier is the phone's",
         true,
         {{T::KeyDown, 23, 0xff09, 0}, {T::KeyUp, 23, 0xff09, 0}},
         {"key down 15", "key up 15"}},
        {"a reserved key of the application",
         true,
         {{T::KeyDown, 24, 'q', ShortCutKeys::kCommandMask}, {T::KeyUp, 24, 'q', ShortCutKeys::kCommandMask}},
         {"desktop key 12 100000"}},
        {"on the desktop the hot key is nobody's business here",
         false,
         {ctrlDown, tabDown, tabUp, ctrlUp},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto engine = makeEngine({{"A", kA}});
        startAndWait(*engine);
        engine->setVirtualScreenSize(kPhone);
        if (c.onPhone) {
            feed(*engine, move({1919, 540}, {5, 0}));
            ASSERT_TRUE(engine->isInVirtualScreen());
        }
        log_.clear();
        for (const K& k : c.keys) {
            KMSInputEvent event;
            event.type = k.type;
            event.keycode = k.keycode;
            event.keysym = k.keysym;
            event.modifiers = k.modifiers;
            event.captureEpoch = source_->epoch;
            engine->inputSourceDidReceiveEvent(event);
        }
        EXPECT_EQ(log_, c.expected);
        stopAndWait(*engine);
    }
}

TEST(KMSScreenManagerSpeed, FactorsOfThePhonesSetting) {
    const struct {
        double speed;
        double factor;
    } cases[] = {{1.5, 1.5}, {50, 1.0}, {10, 10}, {10.5, 0.605}, {0, 1.0}, {-3, 1.0}, {100, 1.5}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(KMSScreenManager::speedFactor(c.speed), c.factor) << c.speed;
    }
}

}  // namespace
