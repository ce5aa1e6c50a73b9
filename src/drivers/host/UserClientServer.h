// The MTP driver's user clients on a Unix-domain socket: each connection that passes the peer
// check gets a user client of its own (method table, event queue, held results), served in the
// order its calls come; its queue's entries are pushed to it as they are queued.
//
// The socket is created with mode 0660 (and the seat user's group when one is given). Every
// connection is checked with SO_PEERCRED: only the allowed user (by default the user this
// program runs as) and root get a user client; any other is told kIOReturnNotPrivileged and
// closed.
//
// Threads: one accepting thread; per connection one thread that runs its calls and one that
// writes its events. start() and stop() on the caller's thread; stop() joins them all.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "drivers/kit/UserClientWire.h"
#include "drivers/mtp/PXMTP.h"
#include "drivers/mtp/PXMTPUC.h"

namespace drivers {

using kit::userClientSocketFolder;
using kit::userClientSocketPath;

class UserClientServer {
public:
    struct Options {
        uid_t allowedUid = geteuid();
        bool rootAllowed = true;
        gid_t group = gid_t(-1);  // the socket's group; unchanged when -1
    };

    UserClientServer(std::shared_ptr<mtp::com_torvane_driver_PXMTP> driver, Options options);
    UserClientServer(const UserClientServer&) = delete;
    UserClientServer& operator=(const UserClientServer&) = delete;
    ~UserClientServer();

    bool start(const std::string& path);
    // Closes the socket and every connection; each user client is closed and stopped.
    void stop();
    const std::string& path() const { return path_; }
    size_t connectionCount();

private:
    struct Connection {
        int fd = -1;
        std::shared_ptr<mtp::com_torvane_driver_PXMTPUC> client;
        std::thread calls;
        std::thread events;
        std::mutex writeM;  // one frame at a time on the socket
        std::mutex eventM;
        std::condition_variable eventCv;
        bool eventPending = false;
        bool closing = false;
        std::atomic<bool> done{false};
    };
    void acceptLoop();
    void serve(Connection& c);
    void pushEvents(Connection& c);
    void finish(Connection& c);
    void reap(bool all);

    std::shared_ptr<mtp::com_torvane_driver_PXMTP> driver_;
    const Options options_;
    std::string path_;
    int listenFd_ = -1;
    std::thread accepting_;
    std::mutex m_;  // connections_
    std::list<std::unique_ptr<Connection>> connections_;
    std::atomic<bool> stopping_{false};
};

}  // namespace drivers
