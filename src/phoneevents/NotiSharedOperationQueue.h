// The one process-wide queue of the notification image downloads (icons, thumbnails, the music
// panel's album art): one worker thread that fetches one address at a time, in the order queued,
// with HTTP GET (no proxy, no redirects, a bound on the body). Each result comes back on the main
// thread, to the caller's context object if it still exists.
//
// Callers check every address before queueing it (TLNotification::phoneImageUrl): the queue
// fetches what it is given. Over USB the address still names the phone's port; the caller's
// `resolve` turns it into the forward's on the worker, as it may wait for the daemon.
//
// Threads: enqueue and cancel on the main thread; `resolve` and the fetches on the worker; `done`
// on the main thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class NotiSharedOperationQueue : public QObject {
    Q_OBJECT
public:
    // The body, empty when every try failed (no answer, not 2xx, empty, or past the bound).
    using Done = std::function<void(const QByteArray&)>;
    // Shared by the operations of one owner; set, they are dropped before they run and their
    // results are not delivered.
    using CancelToken = std::shared_ptr<std::atomic_bool>;
    // The address to fetch for a queued one, or nothing when it cannot be reached (run on the
    // worker, just before the fetch).
    using Resolve = std::function<std::optional<QUrl>(const QUrl&)>;
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

    // Created on the first call (main thread) and kept to the end of the process.
    static NotiSharedOperationQueue& shared();
    ~NotiSharedOperationQueue() override;

    // Fetches `url` (or what `resolve` makes of it), trying up to `tries` times in all with no
    // pause, then calls `done` on the main thread unless `context` is gone or `token` was set.
    void enqueue(const QUrl& url, int tries, QObject* context, CancelToken token, Done done,
                 Resolve resolve = {});
    static CancelToken makeToken() { return std::make_shared<std::atomic_bool>(false); }
    // Number of operations queued or running (main thread's view: finished ones are counted
    // out when their result is handed back).
    int pending() const { return static_cast<int>(waiting_.size()); }

signals:
    void fetchRequested(quint64 id, const QUrl& url, int tries, NotiSharedOperationQueue::CancelToken token,
                        NotiSharedOperationQueue::Resolve resolve);

private:
    NotiSharedOperationQueue();
    void finished(quint64 id, const QByteArray& body);

    struct Waiting {
        QPointer<QObject> context;
        CancelToken token;
        Done done;
    };
    QThread thread_;
    std::map<quint64, Waiting> waiting_;
    quint64 next_ = 1;
};
