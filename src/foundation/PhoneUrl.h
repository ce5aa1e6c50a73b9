// Which addresses named by the phone the computer may open. A phone names addresses on its own
// small HTTP server (app lists, icons, shared media, file sizes); taken as they come, one could
// point the computer at a local file, at another host, or at a service of this computer on the
// loopback. Only http and https to the phone's own address pass; over USB the phone is reached
// through a forward, so the host and port become the forward's for the port the address names.
//
// Threads: `PhoneUrl` any (no shared state; `forwardForPort` runs on the caller's thread);
// `PhoneUrlWaiter` the thread it lives on (the main thread), its forwards asked as
// `ForwardWaiter` asks them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

#include "foundation/ServiceInfo.h"

class ForwardWaiter;

class PhoneUrl {
public:
    // The address to open for `url`, or nothing when it is refused: http or https, no user
    // information, and the host exactly `peerAddress`; over USB the host and port become those
    // `forwardForPort` gives for the address's port (refused when it gives none).
    static std::optional<QUrl> resolve(const QUrl& url, const QString& peerAddress, bool overUsb,
                                       const std::function<ServiceInfo(int)>& forwardForPort);

    // The checks of `resolve` without the forward: `url` itself when it passes.
    static std::optional<QUrl> check(const QUrl& url, const QString& peerAddress);
    // The phone's port that `url` names (the scheme's own when it names none).
    static int port(const QUrl& url);
    // `url` with the host and port of `forward`, or nothing when the forward has no port.
    static std::optional<QUrl> throughForward(const QUrl& url, const ServiceInfo& forward);
};

// Resolves addresses named by the phone as `PhoneUrl::resolve` does, without holding the main
// thread while a forward is opened: over USB the record waits for the daemon (up to seconds), so
// the forward is asked for as every channel asks for its own (`ForwardWaiter`: away from the main
// thread when the record waits, asked again until it opens, a held port reported once) and the
// address comes back to this object's thread.
class PhoneUrlWaiter : public QObject {
public:
    using Done = std::function<void(const std::optional<QUrl>&)>;

    explicit PhoneUrlWaiter(QObject* parent = nullptr);
    ~PhoneUrlWaiter() override;
    PhoneUrlWaiter(const PhoneUrlWaiter&) = delete;
    PhoneUrlWaiter& operator=(const PhoneUrlWaiter&) = delete;

    // `done` gets the address to open, or nothing when it is refused. It runs inside this call
    // when no forward is needed, the address is refused, or a record that does not wait
    // (`forwardsWait` false) answers with a usable forward at once; otherwise from the event loop
    // once the forward opens. `forwardForPort` runs on a worker when `forwardsWait`: it must not
    // touch what this object's thread owns.
    void resolve(const QUrl& url, const QString& peerAddress, bool overUsb,
                 std::function<ServiceInfo(int)> forwardForPort, bool forwardsWait, Done done);
    // Every address still waiting for its forward is dropped; its `done` never runs.
    void stop();
    // How many addresses wait for their forward.
    int waiting() const;

private:
    std::vector<QPointer<ForwardWaiter>> waiters_;  // children; one per address still waiting
};
