// The phone-screen window's overlays show the bundle's English texts, never a raw text key. (A
// text look-up named like QObject's tr() and called inside a widget's constructor finds
// QObject::tr instead, which hands the key back untranslated.) The program runs with the
// source tree's bundle as its main bundle (TV_BUNDLE_DIR).
#include <gtest/gtest.h>

#include <QPushButton>

#include "foundation/Bundle.h"
#include "foundation/ForwardWaiter.h"
#include "screenshare/SkinOverlays.h"
#include "support/TestSupport.h"

namespace {

const bool kWidgets = tvtest::wantWidgets();

// The English text of `key`, or a text no key has when the bundle lacks it.
QString english(const char* key) {
    return Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable(QString::fromLatin1(key),
                                                                      QStringLiteral("\x01none\x01"));
}

TEST(OverlayTextTest, OverlaysShowTheirEnglishTextsNotTheirKeys) {
    ensureTestApp();
    TLConnectingView connecting(nullptr);
    NoUsbDisconnectedView noUsb(nullptr);
    const struct {
        const char* what;
        QString shown;
        const char* key;
    } cases[] = {
        {"connecting: close button", connecting.closeButton()->text(), "TLK_BUTTON_CLOSE"},
        {"connecting: close button's tip", connecting.closeButton()->toolTip(), "TLK_BUTTON_CLOSE"},
        {"connecting: close button when turned", connecting.closeButtonWhenRotate()->text(),
         "TLK_BUTTON_CLOSE"},
        {"no USB: first line", noUsb.textTop(),
         "PC_VYN_BODY_CONNECT_YOUR_PHONE_TO_YOUR_COMPUTER_USING_A_USB_CABLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = english(c.key);
        ASSERT_NE(text, QStringLiteral("\x01none\x01")) << "the bundle has no English text for " << c.key;
        EXPECT_EQ(c.shown.toStdString(), text.toStdString());
        EXPECT_NE(c.shown.toStdString(), c.key);
    }
}

// While another program holds a port that the phone's connection waits for, the connect-by-USB
// view says which port and that it is held, not that the cable is missing; once nothing waits
// for it, the cable again.
TEST(OverlayTextTest, TheConnectByUsbViewSaysWhichPortIsHeld) {
    ensureTestApp();
    NoUsbDisconnectedView noUsb(nullptr);
    const QString cable = english("PC_VYN_BODY_CONNECT_YOUR_PHONE_TO_YOUR_COMPUTER_USING_A_USB_CABLE");
    EXPECT_EQ(noUsb.textTop(), cable);
    ForwardWaiter waiter(
        15000,
        [] {
            return ServiceInfo{QStringLiteral("127.0.0.1"), 0, 15000};
        },
        false);
    waiter.setRetryDelays(60000, 60000);
    waiter.start([](const ServiceInfo&) {});
    ASSERT_TRUE(tvtest::waitFor([&] { return noUsb.textTop() != cable; }))
        << "the waiter found the port held";
    EXPECT_TRUE(noUsb.textTop().contains(QStringLiteral("Port 15000 is held by another program")))
        << noUsb.textTop().toStdString();
    EXPECT_FALSE(noUsb.textTop().contains(QStringLiteral("USB cable")));
    waiter.stop();
    EXPECT_EQ(noUsb.textTop(), cable);
}

}  // namespace
