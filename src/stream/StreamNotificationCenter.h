// The in-process notification bus on which the stream code and the screen-sharing session meet:
// named notifications carrying a record object (a shared pointer in a std::any) and optional
// user information. Neither side calls the other directly.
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

struct StreamNotification {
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

namespace StreamNotificationName {
inline const QString StartRTSP_Req = QStringLiteral("StartRTSP_Req");
inline const QString StopRTSP_Req = QStringLiteral("StopRTSP_Req");
inline const QString StartRTSP_Rsp = QStringLiteral("StartRTSP_Rsp");
inline const QString StopRTSP_Rsp = QStringLiteral("StopRTSP_Rsp");
inline const QString Status_Notification = QStringLiteral("Status_Notification");
inline const QString UIBC_Status = QStringLiteral("UIBC_Status");
inline const QString RTCP_Ind = QStringLiteral("RTCP_Ind");
inline const QString notifyOpenMenuBar = QStringLiteral("notifyOpenMenuBar");
inline const QString SendRTSP_TEARDOWN_Req = QStringLiteral("SendRTSP_TEARDOWN_Req");
inline const QString SendRTSP_PLAY_Req = QStringLiteral("SendRTSP_PLAY_Req");
inline const QString SendRTSP_PAUSE_Req = QStringLiteral("SendRTSP_PAUSE_Req");
inline const QString SendRTSP_TEARDOWN_Rsp = QStringLiteral("SendRTSP_TEARDOWN_Rsp");
inline const QString SendRTSP_PLAY_Rsp = QStringLiteral("SendRTSP_PLAY_Rsp");
inline const QString SendRTSP_PAUSE_Rsp = QStringLiteral("SendRTSP_PAUSE_Rsp");
inline const QString STOP_NEWPTL_VIDEO_CHANNEL = QStringLiteral("STOP_NEWPTL_VIDEO_CHANNEL");
}  // namespace StreamNotificationName

class StreamNotificationCenter {
public:
    using Handler = std::function<void(const StreamNotification&)>;
    using ObserverId = quint64;

    static StreamNotificationCenter& defaultCenter();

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
class StreamObserverSet {
public:
    StreamObserverSet() = default;
    ~StreamObserverSet() { clear(); }
    StreamObserverSet(const StreamObserverSet&) = delete;
    StreamObserverSet& operator=(const StreamObserverSet&) = delete;

    void add(const QString& name, StreamNotificationCenter::Handler handler) {
        ids_.push_back(StreamNotificationCenter::defaultCenter().addObserver(name, std::move(handler)));
    }
    void clear() {
        for (auto id : ids_) {
            StreamNotificationCenter::defaultCenter().removeObserver(id);
        }
        ids_.clear();
    }

private:
    std::vector<StreamNotificationCenter::ObserverId> ids_;
};
