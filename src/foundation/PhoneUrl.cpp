#include "foundation/PhoneUrl.h"

std::optional<QUrl> PhoneUrl::resolve(const QUrl& url, const QString& peerAddress, bool overUsb,
                                      const std::function<ServiceInfo(int)>& forwardForPort) {
    if (!url.isValid() ||
        (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https"))) {
        return std::nullopt;
    }
    if (url.host().isEmpty() || peerAddress.isEmpty() || url.host() != peerAddress ||
        !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    if (!overUsb) {
        return url;
    }
    const int port = url.port(url.scheme() == QStringLiteral("https") ? 443 : 80);
    if (!forwardForPort) {
        return std::nullopt;
    }
    const ServiceInfo forward = forwardForPort(port);
    if (forward.port <= 0) {
        return std::nullopt;
    }
    QUrl rewritten = url;
    rewritten.setHost(forward.ipAddress.isEmpty() ? QStringLiteral("127.0.0.1") : forward.ipAddress);
    rewritten.setPort(forward.port);
    return rewritten;
}
