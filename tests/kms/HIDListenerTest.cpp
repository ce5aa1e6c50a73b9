// The raw keyboard listener without a display: which values of a keyboard's elements reach the
// delegates and as which scan codes, the X keycodes of a pc105 keyboard on their way through
// the HID usages, and the delegate list.
#include <gtest/gtest.h>

#include <QStringList>

#include "kms/HIDListener.h"
#include "platform/x11input/X11RawKeyboard.h"

namespace {

struct KeyRecorder : HIDListenerDelegate {
    QStringList keys;
    std::function<void()> onKey;
    void hidListenerKeyDownForKeyWithScanCode(HIDListener*, int scanCode) override {
        keys << QStringLiteral("down %1").arg(scanCode);
        if (onKey)
            onKey();
    }
    void hidListenerKeyUpForKeyWithScanCode(HIDListener*, int scanCode) override {
        keys << QStringLiteral("up %1").arg(scanCode);
        if (onKey)
            onKey();
    }
};

class HIDListenerTest : public ::testing::Test {
protected:
    std::shared_ptr<HIDListener> listener = MTOperator::create<HIDListener>();
    KeyRecorder first, second;
};

TEST_F(HIDListenerTest, ElementValuesAreKeptOrDroppedByUsageAndPage) {
    const struct {
        const char* name;
        quint32 page, usage;
        qint64 value;
        const char* reported;  // nullptr: dropped
    } cases[] = {
        {"a key down on the keyboard page", 7, 0x04, 1, "down 30"},
        {"its release", 7, 0x04, 0, "up 30"},
        {"any value but 0 is a press", 7, 0xE1, 255, "down 42"},
        {"Home", 7, 0x4A, 1, "down 65"},
        {"a vendor page", 0xFF, 0x04, 1, "down 30"},
        {"Fn on any page", 0x0C, 3, 1, "down 464"},
        {"a key without a scan code still reaches them", 7, 0x32, 1, "down 0"},
        {"the consumer page", 0x0C, 0xE9, 1, nullptr},
        {"the generic desktop page", 1, 0x04, 1, nullptr},
        {"rollover error on the keyboard page", 7, 1, 1, nullptr},
        {"usage 1 on a vendor page", 0xFF, 1, 1, "down 0"},
        {"the all-bits usage", 7, 0xFFFFFFFFu, 1, nullptr},
    };
    listener->addDelegate(&first);
    for (const auto& c : cases) {
        first.keys.clear();
        listener->deviceDidRecieveInput(c.page, c.usage, c.value);
        EXPECT_EQ(first.keys, c.reported ? QStringList{c.reported} : QStringList{}) << c.name;
    }
}

// The keycodes the X server gives a pc105 keyboard's keys, through their HID usages.
TEST_F(HIDListenerTest, AnXKeyboardsKeysReachTheDelegatesAsThePhonesScanCodes) {
    const struct {
        const char* name;
        quint32 keycode;
        int scanCode;  // -1: not reported
    } cases[] = {
        {"Escape", 9, 1},
        {"a", 38, 30},
        {"Shift_L", 50, 42},
        {"Control_L", 37, 29},
        {"Alt_L", 64, 56},
        {"Super_L", 133, 125},
        {"Super_R", 134, 125},
        {"Control_R", 105, 97},
        {"Alt_R", 108, 100},
        {"Caps_Lock", 66, 58},
        {"Home", 110, 65},
        {"End", 115, 263},
        {"KP_1", 87, 2},
        {"KP_Enter", 104, 96},
        {"F1", 67, 59},
        {"less (non-US)", 94, 0},
        {"XF86AudioMute", 121, -1},
        {"below the X range", 7, -1},
        {"past the table", 300, -1},
    };
    listener->addDelegate(&first);
    for (const auto& c : cases) {
        first.keys.clear();
        if (const auto usage = X11RawKeyboard::usageOfXKeycode(c.keycode))
            listener->deviceDidRecieveInput(7, *usage, 1);
        EXPECT_EQ(first.keys,
                  c.scanCode < 0 ? QStringList{} : QStringList{QStringLiteral("down %1").arg(c.scanCode)})
            << c.name;
    }
}

TEST_F(HIDListenerTest, DelegatesAreCalledOnceEachInTheOrderAdded) {
    QStringList order;
    first.onKey = [&] { order << "first"; };
    second.onKey = [&] { order << "second"; };
    listener->addDelegate(&second);
    listener->addDelegate(&first);
    listener->addDelegate(&second);
    listener->deviceDidRecieveInput(7, 0x04, 1);
    EXPECT_EQ(order, (QStringList{"second", "first"}));

    order.clear();
    listener->removeDelegate(&second);
    listener->deviceDidRecieveInput(7, 0x04, 0);
    EXPECT_EQ(order, QStringList{"first"});
}

// A delegate that leaves while a key is reported (a session that stops on it) takes the ones
// after it with it neither into a freed list nor out of the key.
TEST_F(HIDListenerTest, ADelegateRemovedDuringAKeyIsNotCalledAfterwards) {
    first.onKey = [&] { listener->removeDelegate(&second); };
    listener->addDelegate(&first);
    listener->addDelegate(&second);
    listener->deviceDidRecieveInput(7, 0x04, 1);
    EXPECT_EQ(first.keys, QStringList{"down 30"});
    EXPECT_TRUE(second.keys.isEmpty());
}

}  // namespace
