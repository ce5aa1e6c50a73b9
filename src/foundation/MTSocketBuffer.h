// The socket buffer rule of the application's channels: every listening,
// accepted and connecting TCP socket gets 1 MiB send and receive buffers. The
// rule reads the two sizes first and sets them only when they differ (for an
// accepted socket only when both differ). Linux reports twice the size that
// was set, so a size reads as "equal" when it is the size asked for or twice it.
// Lines go to the system log (syslog), not the application's log file.
#pragma once

#include <QString>

inline constexpr int kMTSocketBufferSize = 1048576;

enum class MTSocketKind {
    Listening,   // after bind, before listen: either size differs
    Accepted,    // right after accept: both sizes differ
    Connecting,  // bound to a chosen local interface: either size differs
    Connected,   // when the connection is up: either size differs
};

struct MTSocketBufferResult {
    int receiveBefore = -1;
    int sendBefore = -1;
    bool updated = false;
    int sendResult = 0;  // setsockopt results when updated
    int receiveResult = 0;
    int receiveAfter = -1;
    int sendAfter = -1;
};

class MTSocketBuffer {
public:
    // Any thread; `name` says which socket in the log line.
    static MTSocketBufferResult applyRule(int fd, MTSocketKind kind, const QString& name);
    // Whether a size read back stands for kMTSocketBufferSize.
    static bool isWantedSize(int size) {
        return size == kMTSocketBufferSize || size == 2 * kMTSocketBufferSize;
    }
};
