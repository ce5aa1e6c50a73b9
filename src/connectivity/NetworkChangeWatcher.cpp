#include "connectivity/NetworkChangeWatcher.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/VynDeskLogger.h"

NetworkChangeWatcher::NetworkChangeWatcher(QObject* parent) : QObject(parent) {}

NetworkChangeWatcher::~NetworkChangeWatcher() {
    RemoveNetworkChangeNotifier();
}

int NetworkChangeWatcher::countChanges(const void* data, std::size_t length) {
    int changes = 0;
    std::size_t offset = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length - offset >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, bytes + offset, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > length - offset) {
            break;
        }
        switch (header.nlmsg_type) {
            case RTM_NEWLINK:
            case RTM_DELLINK:
            case RTM_NEWADDR:
            case RTM_DELADDR:
                ++changes;
                break;
            default:
                break;
        }
        offset += NLMSG_ALIGN(header.nlmsg_len);
        if (offset > length) {
            break;
        }
    }
    return changes;
}

bool NetworkChangeWatcher::CreateNetworkChangeNotifier() {
    if (thread_.joinable()) {
        return true;
    }
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        VYN_LOG("rtnetlink socket failed: %s", std::strerror(errno));
        return false;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        VYN_LOG("rtnetlink bind failed: %s", std::strerror(errno));
        ::close(fd);
        return false;
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) {
        ::close(fd);
        return false;
    }
    socket_ = fd;
    thread_ = std::thread([this] { run(); });
    return true;
}

void NetworkChangeWatcher::RemoveNetworkChangeNotifier() {
    if (!thread_.joinable()) {
        return;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(socket_);
    ::close(wake_);
    socket_ = -1;
    wake_ = -1;
}

void NetworkChangeWatcher::run() {
    // Large enough for the kernel's biggest notification batch (one page per message group).
    alignas(nlmsghdr) unsigned char buffer[32768];
    for (;;) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents) {
            return;
        }
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socket_, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == ENOBUFS) {
                // The kernel dropped notifications: something changed that we did not see.
                VYN_LOG("Detect IP Configuration changed (notifications lost)");
                emit networkChanged();
            }
            continue;
        }
        if (from.nl_pid != 0) {
            continue;  // only the kernel speaks for the network configuration
        }
        const int changes = countChanges(buffer, std::size_t(n));
        for (int i = 0; i < changes; ++i) {
            VYN_LOG("Detect IP Configuration changed");
            emit networkChanged();
        }
    }
}
