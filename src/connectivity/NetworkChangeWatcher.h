// Follows changes of this computer's IPv4 and IPv6 addresses and of its network links through an
// rtnetlink socket, and emits "NETWORK_CHANGED" once for every change, on the watcher's own
// thread (observers move their work to the main thread themselves).
//
// Message read (rtnetlink, host byte order): a datagram holds one or more netlink messages, each
// a 16-byte `nlmsghdr` (u32 length including the header, u16 type, u16 flags, u32 sequence,
// u32 port) followed by its payload, padded to 4 bytes. Types 16/17 (new/removed link) and 20/21
// (new/removed address) are changes; every other type is skipped.
#pragma once

#include <QObject>
#include <atomic>
#include <cstddef>
#include <thread>

class NetworkChangeWatcher : public QObject {
    Q_OBJECT
public:
    explicit NetworkChangeWatcher(QObject* parent = nullptr);
    ~NetworkChangeWatcher() override;

    // Opens the rtnetlink socket (in the network namespace of the calling thread) and starts the
    // watcher thread. False when the socket cannot be had; the watcher then reports nothing.
    bool CreateNetworkChangeNotifier();
    // Ends the watcher thread and closes the socket; nothing is emitted after it returns.
    void RemoveNetworkChangeNotifier();
    bool isRunning() const { return thread_.joinable(); }

    // The number of address and link changes in one datagram; a malformed or truncated message
    // ends the count there.
    static int countChanges(const void* data, std::size_t length);

signals:
    void networkChanged();  // "NETWORK_CHANGED"

private:
    void run();

    int socket_ = -1;
    int wake_ = -1;  // eventfd that ends the thread's wait
    std::thread thread_;
};
