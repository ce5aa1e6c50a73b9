#include "phoneevents/NotiSharedOperationQueue.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <cstdlib>
#include <deque>

#include "foundation/VynDeskLogger.h"

namespace {

// Lives on the worker thread: one fetch at a time, the next when the last has ended.
class FetchWorker : public QObject {
public:
    using Finished = std::function<void(quint64, const QByteArray&)>;
    explicit FetchWorker(Finished finished) : finished_(std::move(finished)) {}

    void add(quint64 id, const QUrl& url, int tries, NotiSharedOperationQueue::CancelToken token,
             NotiSharedOperationQueue::Resolve resolve) {
        jobs_.push_back({id, url, tries, std::move(token), std::move(resolve)});
        next();
    }

private:
    struct Job {
        quint64 id;
        QUrl url;
        int tries;
        NotiSharedOperationQueue::CancelToken token;
        NotiSharedOperationQueue::Resolve resolve;
    };

    void next() {
        while (!busy_ && !jobs_.empty()) {
            Job job = jobs_.front();
            jobs_.pop_front();
            if (job.token && job.token->load()) {
                finished_(job.id, {});
                continue;
            }
            if (job.resolve) {
                const std::optional<QUrl> reachable = job.resolve(job.url);
                if (!reachable) {
                    VYN_LOG("notification image %s not fetched: no way to the phone's port",
                            qPrintable(job.url.toDisplayString()));
                    finished_(job.id, {});
                    continue;
                }
                job.url = *reachable;
            }
            busy_ = true;
            start(std::move(job));
        }
    }

    void start(Job job) {
        if (!network_) {
            network_ = new QNetworkAccessManager(this);
            // The phone is on the link or behind the loopback forward.
            network_->setProxy(QNetworkProxy::NoProxy);
        }
        QNetworkRequest request(job.url);
        // A redirect could lead to a host the check would have refused.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(30000);
        QNetworkReply* reply = network_->get(request);
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > NotiSharedOperationQueue::kMaxBytes) {
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, job]() mutable {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            QByteArray body;
            if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
                body = reply->readAll();
                if (body.size() > NotiSharedOperationQueue::kMaxBytes) {
                    body.clear();
                }
            }
            if (body.isEmpty() && --job.tries > 0 && !(job.token && job.token->load())) {
                start(std::move(job));
                return;
            }
            if (body.isEmpty()) {
                VYN_LOG("notification image %s not fetched: %s", qPrintable(job.url.toDisplayString()),
                        qPrintable(reply->errorString()));
            }
            finished_(job.id, body);
            busy_ = false;
            next();
        });
    }

    Finished finished_;
    std::deque<Job> jobs_;
    QNetworkAccessManager* network_ = nullptr;
    bool busy_ = false;
};

}  // namespace

NotiSharedOperationQueue& NotiSharedOperationQueue::shared() {
    static NotiSharedOperationQueue* queue = [] {
        auto* made = new NotiSharedOperationQueue;
        // The queue lives as long as the program, but its thread must end before the program's
        // own statics go (the network manager on it uses them), also when the event loop never
        // ran to its end (no aboutToQuit): a thread still running at exit crashed it.
        std::atexit([] {
            QThread& thread = shared().thread_;
            thread.quit();
            thread.wait();
        });
        return made;
    }();
    return *queue;
}

NotiSharedOperationQueue::NotiSharedOperationQueue() {
    qRegisterMetaType<NotiSharedOperationQueue::CancelToken>("NotiSharedOperationQueue::CancelToken");
    qRegisterMetaType<NotiSharedOperationQueue::Resolve>("NotiSharedOperationQueue::Resolve");
    auto* worker = new FetchWorker([this](quint64 id, const QByteArray& body) {
        QMetaObject::invokeMethod(
            this, [this, id, body] { finished(id, body); }, Qt::QueuedConnection);
    });
    worker->moveToThread(&thread_);
    connect(this, &NotiSharedOperationQueue::fetchRequested, worker,
            [worker](quint64 id, const QUrl& url, int tries, CancelToken token, Resolve resolve) {
                worker->add(id, url, tries, std::move(token), std::move(resolve));
            });
    // The worker and its network manager go on their own thread, as the thread ends.
    connect(
        &thread_, &QThread::finished, worker, [worker] { delete worker; }, Qt::DirectConnection);
    thread_.setObjectName(QStringLiteral("NotiSharedOperationQueue"));
    thread_.start();
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            thread_.quit();
            thread_.wait();
        });
    }
}

NotiSharedOperationQueue::~NotiSharedOperationQueue() {
    thread_.quit();
    thread_.wait();
}

void NotiSharedOperationQueue::enqueue(const QUrl& url, int tries, QObject* context, CancelToken token,
                                       Done done, Resolve resolve) {
    const quint64 id = next_++;
    waiting_[id] = {context, token, std::move(done)};
    emit fetchRequested(id, url, tries, std::move(token), std::move(resolve));
}

void NotiSharedOperationQueue::finished(quint64 id, const QByteArray& body) {
    auto it = waiting_.find(id);
    if (it == waiting_.end()) {
        return;
    }
    Waiting w = std::move(it->second);
    waiting_.erase(it);
    if (w.context && !(w.token && w.token->load()) && w.done) {
        w.done(body);
    }
}
