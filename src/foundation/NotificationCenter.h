// The application's one notification centre: named notifications carrying a record object (a
// shared pointer in a std::any) and optional user information. Modules that must not call each
// other directly (the stream code and the screen-sharing session, the main controller and the
// windows) meet here.
//
// Observers run on the thread that posts. post() delivers at once on the caller's thread;
// postOnMainThread() queues the delivery to the main thread's event loop without waiting.
#pragma once

#include <QString>
#include <QVariantMap>
#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct Notification {
    QString name;
    std::any object;
    QVariantMap userInfo;

    // The object as a record of type T, or null when it holds something else.
    template <class T>
    std::shared_ptr<T> objectAs() const {
        if (const auto* p = std::any_cast<std::shared_ptr<T>>(&object)) {
            return *p;
        }
        return nullptr;
    }
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using ObserverId = quint64;

    static NotificationCenter& defaultCenter();

    // Any thread. Handlers of one name run in the order they were added.
    ObserverId addObserver(const QString& name, Handler handler);
    // Any thread. Once it has returned, the handler is not called again (a delivery running
    // on another thread at that moment may still finish).
    void removeObserver(ObserverId id);

    void post(const QString& name, std::any object = {}, const QVariantMap& userInfo = {});
    // Queued to the main thread's event loop; delivered at once when there is no application
    // object (nothing would ever run the queue).
    void postOnMainThread(const QString& name, std::any object = {}, const QVariantMap& userInfo = {});

private:
    struct Entry {
        ObserverId id;
        QString name;
        Handler handler;
        bool removed = false;
    };
    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    ObserverId nextId_ = 1;
};

// Removes its observers when it goes away, so that an owner never leaves a handler behind.
class NotificationObserverSet {
public:
    NotificationObserverSet() = default;
    ~NotificationObserverSet() { clear(); }
    NotificationObserverSet(const NotificationObserverSet&) = delete;
    NotificationObserverSet& operator=(const NotificationObserverSet&) = delete;

    void add(const QString& name, NotificationCenter::Handler handler) {
        ids_.push_back(NotificationCenter::defaultCenter().addObserver(name, std::move(handler)));
    }
    void clear() {
        for (auto id : ids_) {
            NotificationCenter::defaultCenter().removeObserver(id);
        }
        ids_.clear();
    }

private:
    std::vector<NotificationCenter::ObserverId> ids_;
};
