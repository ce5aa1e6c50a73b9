// One forward of a phone port, asked for away from the main thread and asked for again until it
// opens.
//
// Opening a forward over USB waits for the daemon (up to 5 s), so the question runs on a worker
// of the forwards' own pool and its answer comes back to the waiter's thread. While no usable
// port comes back (another program holds the local port number, the phone is not ready yet) the
// waiter asks again after a pause that doubles up to a longest one; every channel that needs a
// forward waits this same way. When the answer says that another program holds the local port,
// `ForwardPortHeldNotification` is posted once (userInfo "port" and "held" true), and once more
// with "held" false when the forward finally opens or the waiter stops waiting, so the status
// item can tell the user which port to free without a notice per attempt.
//
// Threads: every member function on the thread the waiter lives on (the main thread); `ask`
// runs on a worker. Nothing waits for a worker: a waiter that is stopped or destroyed while its
// question runs drops the answer when it comes.
#pragma once

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "foundation/ServiceInfo.h"

inline const QString ForwardPortHeldNotification = QStringLiteral("TLForwardPortHeldNotification");

class ForwardWaiter : public QObject {
public:
    // Asks the connection record for the forward (worker thread; may block).
    using Ask = std::function<ServiceInfo()>;
    // The usable answer (the waiter's thread, once per start).
    using Done = std::function<void(const ServiceInfo&)>;

    // `phonePort` names the forward in the log. `onWorker`: `ask` waits for the daemon, so it
    // runs on a worker; otherwise (Wi-Fi answers, which wait for nothing) on this thread, from
    // the event loop, so that `done` never runs inside `start`.
    ForwardWaiter(int phonePort, Ask ask, bool onWorker, QObject* parent = nullptr);
    ~ForwardWaiter() override;
    ForwardWaiter(const ForwardWaiter&) = delete;
    ForwardWaiter& operator=(const ForwardWaiter&) = delete;

    // Asks at once, then again after each pause, until an answer is usable; `done` gets it.
    // A start while waiting begins afresh (an answer to the earlier question is dropped).
    void start(Done done);
    // No more questions; an answer still on its way is dropped.
    void stop();
    bool isWaiting() const { return waiting_; }

    // Pauses between two questions, in milliseconds: the first, and the longest.
    void setRetryDelays(int firstMs, int longestMs);

    // The local ports that other programs hold while a waiter waits for them (main thread):
    // what a window says instead of asking for the cable.
    static QList<int> heldPorts();

    // A port the record answered with that a channel can connect to.
    static bool usable(const ServiceInfo& where) { return where.port > 0 && where.port <= 0xFFFF; }
    // Runs `work` on the forwards' pool (for forwards opened ahead of need, whose answer nobody
    // waits for). Nothing waits for it.
    static void inBackground(std::function<void()> work);

private:
    struct Mailbox;

    void ask();
    void answered(unsigned question, const ServiceInfo& where);
    void schedule();
    void tellHeld(bool held, int port);

    int phonePort_;
    Ask ask_;
    bool onWorker_;
    Done done_;
    std::shared_ptr<Mailbox> mailbox_;
    QTimer retry_;
    unsigned question_ = 0;  // the answer to an earlier question is stale
    bool waiting_ = false;
    int firstDelayMs_ = 1000;
    int longestDelayMs_ = 8000;
    int delayMs_ = 1000;
    int heldPort_ = 0;  // the port the notice named, while it stands
};
