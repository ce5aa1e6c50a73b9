#include "foundation/PhoneUrl.h"

#include <utility>

#include "foundation/ForwardWaiter.h"

std::optional<QUrl> PhoneUrl::check(const QUrl& url, const QString& peerAddress) {
    if (!url.isValid() ||
        (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https"))) {
        return std::nullopt;
    }
    if (url.host().isEmpty() || peerAddress.isEmpty() || url.host() != peerAddress ||
        !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

int PhoneUrl::port(const QUrl& url) {
    return url.port(url.scheme() == QStringLiteral("https") ? 443 : 80);
}

std::optional<QUrl> PhoneUrl::throughForward(const QUrl& url, const ServiceInfo& forward) {
    if (forward.port <= 0) {
        return std::nullopt;
    }
    QUrl rewritten = url;
    rewritten.setHost(forward.ipAddress.isEmpty() ? QStringLiteral("127.0.0.1") : forward.ipAddress);
    rewritten.setPort(forward.port);
    return rewritten;
}

std::optional<QUrl> PhoneUrl::resolve(const QUrl& url, const QString& peerAddress, bool overUsb,
                                      const std::function<ServiceInfo(int)>& forwardForPort) {
    const auto checked = check(url, peerAddress);
    if (!checked || !overUsb) {
        return checked;
    }
    if (!forwardForPort) {
        return std::nullopt;
    }
    return throughForward(url, forwardForPort(port(url)));
}

PhoneUrlWaiter::PhoneUrlWaiter(QObject* parent) : QObject(parent) {}

PhoneUrlWaiter::~PhoneUrlWaiter() = default;

void PhoneUrlWaiter::resolve(const QUrl& url, const QString& peerAddress, bool overUsb,
                             std::function<ServiceInfo(int)> forwardForPort, bool forwardsWait, Done done) {
    const auto checked = PhoneUrl::check(url, peerAddress);
    if (!checked || !overUsb) {
        done(checked);
        return;
    }
    if (!forwardForPort) {
        done(std::nullopt);
        return;
    }
    const int port = PhoneUrl::port(url);
    if (!forwardsWait) {
        const ServiceInfo forward = forwardForPort(port);
        if (ForwardWaiter::usable(forward)) {
            done(PhoneUrl::throughForward(url, forward));
            return;
        }
    }
    auto* waiter = new ForwardWaiter(
        port, [forwardForPort = std::move(forwardForPort), port] { return forwardForPort(port); },
        forwardsWait, this);
    std::erase_if(waiters_, [](const QPointer<ForwardWaiter>& w) { return !w || !w->isWaiting(); });
    waiters_.emplace_back(waiter);
    waiter->start([waiter, url, done = std::move(done)](const ServiceInfo& forward) {
        // The waiter is done with; it goes once control is back in the event loop.
        waiter->deleteLater();
        done(PhoneUrl::throughForward(url, forward));
    });
}

void PhoneUrlWaiter::stop() {
    for (const QPointer<ForwardWaiter>& waiter : std::exchange(waiters_, {})) {
        if (waiter) {
            waiter->stop();
            waiter->deleteLater();
        }
    }
}

int PhoneUrlWaiter::waiting() const {
    int n = 0;
    for (const QPointer<ForwardWaiter>& waiter : waiters_) {
        n += waiter && waiter->isWaiting() ? 1 : 0;
    }
    return n;
}
