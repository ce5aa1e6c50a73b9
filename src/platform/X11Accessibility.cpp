#include "platform/X11Accessibility.h"

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The check runs while the launch waits and the server is busy with the launch's other clients:
// a bare connection, the two extensions asked for together, then the one version request, three
// round trips in all.
xcb_extension_t xinputExtension = {"XInputExtension", 0};

// XInput 2's XIQueryVersion (request 47): the client's version out, the server's back.
constexpr uint8_t kXIQueryVersion = 47;
struct XIQueryVersionRequest {
    uint8_t majorOpcode;  // filled in by xcb
    uint8_t minorOpcode;  // filled in by xcb
    uint16_t length;      // filled in by xcb
    uint16_t majorVersion;
    uint16_t minorVersion;
};
static_assert(sizeof(XIQueryVersionRequest) == 8);
struct XIQueryVersionReply {
    uint8_t responseType;
    uint8_t pad0;
    uint16_t sequence;
    uint32_t length;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint8_t pad1[20];
};
static_assert(sizeof(XIQueryVersionReply) == 32);

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// The server's XInput version for a client that speaks 2.2; false when the request fails.
bool xiVersion(xcb_connection_t* connection, int* major, int* minor) {
    XIQueryVersionRequest request{0, 0, 0, 2, 2};
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    const xcb_protocol_request_t protocol{2, &xinputExtension, kXIQueryVersion, 0};
    const unsigned int sequence = xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &protocol);
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<void, FreeReply> reply(xcb_wait_for_reply(connection, sequence, &error));
    std::free(error);
    if (!reply) {
        return false;
    }
    const auto* answer = static_cast<const XIQueryVersionReply*>(reply.get());
    *major = answer->majorVersion;
    *minor = answer->minorVersion;
    return true;
}

}  // namespace

X11Accessibility::Result X11Accessibility::check(const QString& display) {
    if (qgetenv("XDG_SESSION_TYPE") == "wayland") {
        return {false,
                QStringLiteral("a Wayland session offers no global input capture; log in to an X11 session")};
    }
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return {false, QStringLiteral("no X11 display can be opened")};
    }
    const char kXTest[] = "XTEST";
    const xcb_query_extension_cookie_t xtestCookie =
        xcb_query_extension(connection, sizeof kXTest - 1, kXTest);
    xcb_prefetch_extension_data(connection, &xinputExtension);
    std::unique_ptr<xcb_query_extension_reply_t, FreeReply> xtest(
        xcb_query_extension_reply(connection, xtestCookie, nullptr));
    Result result{true, {}};
    if (!xtest || !xtest->present) {
        result = {false, QStringLiteral("the X server does not offer the XTEST extension")};
    } else {
        const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection, &xinputExtension);
        int xiMajor = 0;
        int xiMinor = 0;
        if (!xinput || !xinput->present) {
            result = {false, QStringLiteral("the X server does not offer the XInput extension")};
        } else if (!xiVersion(connection, &xiMajor, &xiMinor) || xiMajor < 2 ||
                   (xiMajor == 2 && xiMinor < 2)) {
            result = {false, QStringLiteral("the X server's XInput is older than 2.2")};
        }
    }
    xcb_disconnect(connection);
    return result;
}
