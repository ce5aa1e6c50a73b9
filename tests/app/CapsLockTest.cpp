// Caps Lock off on a real X server: locked on with a real key press, reset, read back.
#include <gtest/gtest.h>

#include <QProcess>

#include "app/LoomWireCapsLock.h"

namespace {

TEST(CapsLockTest, LockedCapsLockIsTurnedOff) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    if (!LoomWireCapsLock::isCapsLockOn()) {
        ASSERT_EQ(QProcess::execute("xdotool", {"key", "Caps_Lock"}), 0);
    }
    ASSERT_TRUE(LoomWireCapsLock::isCapsLockOn());
    EXPECT_TRUE(LoomWireCapsLock::changeCapsLockStateToOff());
    EXPECT_FALSE(LoomWireCapsLock::isCapsLockOn());
    // Already off: stays off.
    EXPECT_TRUE(LoomWireCapsLock::changeCapsLockStateToOff());
    EXPECT_FALSE(LoomWireCapsLock::isCapsLockOn());
}

TEST(CapsLockTest, NoDisplayIsReportedNotCrashed) {
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9999");
    EXPECT_FALSE(LoomWireCapsLock::changeCapsLockStateToOff());
    EXPECT_FALSE(LoomWireCapsLock::isCapsLockOn());
    qputenv("DISPLAY", display);
}

}  // namespace
