#include "foundation/ForwardWaiter.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/VynDeskLogger.h"

namespace {

// The forwards' workers: a few threads that run the record's blocking questions one after the
// other. They live as long as the application object (its teardown, not a channel, waits for a
// question still running); jobs not started by then are dropped.
class ForwardWorkers : public QObject {
public:
    static constexpr std::size_t kMaxThreads = 4;

    ~ForwardWorkers() override {
        {
            std::lock_guard g(lock_);
            stopping_ = true;
            jobs_.clear();
        }
        wake_.notify_all();
        threads_.clear();  // joins
    }

    void run(std::function<void()> job) {
        std::lock_guard g(lock_);
        jobs_.push_back(std::move(job));
        if (idle_ == 0 && threads_.size() < kMaxThreads) {
            threads_.emplace_back([this] { work(); });
        } else {
            wake_.notify_one();
        }
    }

    static ForwardWorkers& instance() {
        static QPointer<ForwardWorkers> owned;
        static ForwardWorkers withoutApplication;
        if (!owned && QCoreApplication::instance()) {
            owned = new ForwardWorkers;
            owned->setParent(QCoreApplication::instance());
        }
        return owned ? *owned : withoutApplication;
    }

private:
    void work() {
        std::unique_lock g(lock_);
        for (;;) {
            ++idle_;
            wake_.wait(g, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (stopping_) {
                return;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            g.unlock();
            job();
            job = nullptr;  // what the job holds goes here, off the main thread
            g.lock();
        }
    }

    std::mutex lock_;  // guards everything below but the threads
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::jthread> threads_;  // touched under lock_ by run(), and by the destructor
};

}  // namespace

// Where a worker leaves its answer: the waiter while it lives. The waiter's destructor clears
// it under the lock, so no answer is posted to a waiter that is gone; one posted before is
// dropped with the waiter's pending events.
struct ForwardWaiter::Mailbox {
    std::mutex lock;
    ForwardWaiter* to = nullptr;
};

ForwardWaiter::ForwardWaiter(int phonePort, Ask ask, bool onWorker, QObject* parent)
    : QObject(parent),
      phonePort_(phonePort),
      ask_(std::move(ask)),
      onWorker_(onWorker),
      mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->to = this;
    retry_.setSingleShot(true);
    QObject::connect(&retry_, &QTimer::timeout, this, [this] { this->ask(); });
}

namespace {
// One entry per waiter that stands for a held port (main thread).
QList<int>& heldPortList() {
    static QList<int> ports;
    return ports;
}
}  // namespace

QList<int> ForwardWaiter::heldPorts() {
    return heldPortList();
}

ForwardWaiter::~ForwardWaiter() {
    if (heldPort_ != 0) {
        heldPortList().removeOne(heldPort_);
    }
    std::lock_guard g(mailbox_->lock);
    mailbox_->to = nullptr;
}

void ForwardWaiter::start(Done done) {
    stop();
    done_ = std::move(done);
    waiting_ = true;
    delayMs_ = firstDelayMs_;
    ask();
}

void ForwardWaiter::stop() {
    retry_.stop();
    ++question_;
    waiting_ = false;
    done_ = nullptr;
    // Nothing waits for the port any more.
    if (heldPort_ != 0) {
        tellHeld(false, heldPort_);
    }
}

void ForwardWaiter::setRetryDelays(int firstMs, int longestMs) {
    firstDelayMs_ = firstMs;
    longestDelayMs_ = longestMs;
}

void ForwardWaiter::inBackground(std::function<void()> work) {
    ForwardWorkers::instance().run(std::move(work));
}

void ForwardWaiter::ask() {
    const unsigned question = ++question_;
    if (!onWorker_) {
        QMetaObject::invokeMethod(
            this,
            [this, question] {
                if (question == question_) {
                    answered(question, ask_());
                }
            },
            Qt::QueuedConnection);
        return;
    }
    ForwardWorkers::instance().run([ask = ask_, mailbox = mailbox_, question] {
        const ServiceInfo where = ask();
        std::lock_guard g(mailbox->lock);
        if (ForwardWaiter* to = mailbox->to) {
            QMetaObject::invokeMethod(
                to, [to, question, where] { to->answered(question, where); }, Qt::QueuedConnection);
        }
    });
}

void ForwardWaiter::answered(unsigned question, const ServiceInfo& where) {
    if (question != question_ || !waiting_) {
        return;
    }
    if (where.heldLocalPort > 0 && heldPort_ == 0) {
        tellHeld(true, where.heldLocalPort);
    }
    if (!usable(where)) {
        schedule();
        return;
    }
    if (heldPort_ != 0) {
        tellHeld(false, heldPort_);
    }
    waiting_ = false;
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) {
        done(where);
    }
}

void ForwardWaiter::schedule() {
    VYN_LOG("No forward to phone port %d yet; asking again in %d ms", phonePort_, delayMs_);
    retry_.start(delayMs_);
    delayMs_ = std::min(delayMs_ * 2, longestDelayMs_);
}

void ForwardWaiter::tellHeld(bool held, int port) {
    if (held) {
        VYN_LOG("Port %d is held by another program: the forward to phone port %d waits for it", port,
                phonePort_);
    } else {
        VYN_LOG("Port %d is free again: the forward to phone port %d is open", port, phonePort_);
    }
    if (held) {
        heldPortList().append(port);
    } else {
        heldPortList().removeOne(port);
    }
    heldPort_ = held ? port : 0;
    NotificationCenter::defaultCenter().post(
        ForwardPortHeldNotification, {}, {{QStringLiteral("port"), port}, {QStringLiteral("held"), held}});
}
