// Which addresses named by the phone pass, and where they lead over USB: the one check that the
// session's media and file sizes and the main channel's app list and icons all go through.
#include <gtest/gtest.h>

#include "foundation/PhoneUrl.h"

namespace {

TEST(PhoneUrl, OnlyThePhonesHttpAddressesAndForwardedOverUsb) {
    // The forward of a phone port is another local port, so a rewrite shows.
    auto forward = [](int port) { return ServiceInfo{"127.0.0.1", port + 10000}; };
    struct C {
        const char* url;
        const char* peer;
        bool usb;
        const char* expected;  // empty: refused
    };
    for (const C& c : {
             C{"http://192.168.1.5:8080/v.mp4", "192.168.1.5", false, "http://192.168.1.5:8080/v.mp4"},
             C{"https://192.168.1.5/v.mp4", "192.168.1.5", false, "https://192.168.1.5/v.mp4"},
             C{"http://192.168.1.5:8080/v.mp4", "192.168.1.5", true, "http://127.0.0.1:18080/v.mp4"},
             C{"http://192.168.1.5/v.mp4", "192.168.1.5", true, "http://127.0.0.1:10080/v.mp4"},
             // The main channel names the phone "127.0.0.1" over USB: a port of this computer is
             // never opened, only the forward of the phone's port.
             C{"http://127.0.0.1:50912/list", "127.0.0.1", true, "http://127.0.0.1:60912/list"},
             C{"http://127.0.0.1:50912/list", "192.168.1.5", false, ""},
             C{"http://evil.example:8080/v.mp4", "192.168.1.5", false, ""},
             C{"http://192.168.1.50/v.mp4", "192.168.1.5", false, ""},
             C{"file:///etc/passwd", "192.168.1.5", false, ""},
             C{"file://192.168.1.5/etc/passwd", "192.168.1.5", false, ""},
             C{"ftp://192.168.1.5/v.mp4", "192.168.1.5", false, ""},
             C{"http://user@192.168.1.5/v.mp4", "192.168.1.5", false, ""},
             C{"not a url", "192.168.1.5", false, ""},
             C{"http://192.168.1.5/v.mp4", "", false, ""},
         }) {
        const auto got = PhoneUrl::resolve(QUrl(c.url), c.peer, c.usb, forward);
        EXPECT_EQ(got ? got->toString() : QString(), QString::fromLatin1(c.expected))
            << c.url << " " << c.peer;
    }
    // Over USB without a forward nothing is opened.
    EXPECT_FALSE(PhoneUrl::resolve(QUrl("http://192.168.1.5/v.mp4"), "192.168.1.5", true, [](int) {
        return ServiceInfo{"127.0.0.1", 0};
    }));
    EXPECT_FALSE(PhoneUrl::resolve(QUrl("http://192.168.1.5/v.mp4"), "192.168.1.5", true, {}));
}

}  // namespace
