// The raw keyboard listener on a real X server (the windowed tests' desktop session): keys that
// xdotool types, with no window of ours focused, reach the delegates on the main thread as the
// phone's scan codes, each modifier down before its key and up after it, also while another
// program holds the keyboard (keyboard and mouse sharing does while the pointer is on the phone);
// a held key is reported once, whatever the server repeats.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStringList>
#include <QThread>

#include "X11GrabProbe.h"
#include "kms/HIDListener.h"
#include "support/PointerSupport.h"
#include "support/TestSupport.h"

namespace {

struct RawKeyRecorder : HIDListenerDelegate {
    QStringList keys;
    bool offMainThread = false;
    void record(const QString& key) {
        offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        keys << key;
    }
    void hidListenerKeyDownForKeyWithScanCode(HIDListener*, int scanCode) override {
        record(QStringLiteral("down %1").arg(scanCode));
    }
    void hidListenerKeyUpForKeyWithScanCode(HIDListener*, int scanCode) override {
        record(QStringLiteral("up %1").arg(scanCode));
    }
};

class HIDListenerX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        listener_->addDelegate(&keys_);
        listener_->start();
        ASSERT_TRUE(waitFor([&] { return listener_->state() == MTOperator::Started; }))
            << "the raw keyboard opens on the test's X server";
    }
    void TearDown() override { listener_->stop(); }
    // Types `args` and waits for `expected` keys to have arrived.
    ::testing::AssertionResult type(const QStringList& args, qsizetype expected) {
        keys_.keys.clear();
        if (!tvtest::xdotool(args)) {
            return ::testing::AssertionFailure() << "xdotool " << qPrintable(args.join(' '));
        }
        if (!waitFor([&] { return keys_.keys.size() >= expected; })) {
            return ::testing::AssertionFailure() << qPrintable(keys_.keys.join(", "));
        }
        return ::testing::AssertionSuccess();
    }

    std::shared_ptr<HIDListener> listener_ = MTOperator::create<HIDListener>();
    RawKeyRecorder keys_;
};

TEST_F(HIDListenerX11Test, TypedKeysArriveWithTheirModifiersInOrder) {
    ASSERT_TRUE(type({"keydown", "shift", "key", "a", "keyup", "shift", "keydown", "ctrl", "key", "c",
                      "keyup", "ctrl", "key", "Home"},
                     10));
    EXPECT_EQ(keys_.keys, (QStringList{"down 42", "down 30", "up 30", "up 42", "down 29", "down 46", "up 46",
                                       "up 29", "down 65", "up 65"}));
    EXPECT_FALSE(keys_.offMainThread);
}

TEST_F(HIDListenerX11Test, KeysArriveWhileAnotherProgramHoldsTheKeyboard) {
    X11KeyboardGrabHolder grab;
    ASSERT_TRUE(grab.holds());
    ASSERT_TRUE(type({"keydown", "ctrl", "key", "v", "keyup", "ctrl"}, 4));
    EXPECT_EQ(keys_.keys, (QStringList{"down 29", "down 47", "up 47", "up 29"}));
}

// A key pressed again while it is down, as the server's auto-repeat presses it, is reported
// once: the phone repeats a held key itself.
TEST_F(HIDListenerX11Test, AHeldKeyIsReportedOnce) {
    ASSERT_TRUE(type({"keydown", "x", "keydown", "x", "keydown", "x", "keyup", "x", "key", "Escape"}, 4));
    EXPECT_EQ(keys_.keys, (QStringList{"down 45", "up 45", "down 1", "up 1"}));
}

}  // namespace
