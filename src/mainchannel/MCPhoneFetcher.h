// Reading a resource from the phone's HTTP server (the app list, the icons). The channel checks
// every address before it gets here; the fetcher bounds what it reads. The built-in fetcher goes
// over the network; tests and fuzz targets put their own in its place, so that nothing they feed
// the channel opens a connection.
//
// Threads: main thread (replies arrive on its event loop).
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QObject;

class MCPhoneFetcher {
public:
    // The whole body, or nothing when the read failed, was not answered with 2xx, or passed
    // the bound.
    using Done = std::function<void(std::optional<QByteArray>)>;
    virtual ~MCPhoneFetcher() = default;
    // Reads `url` (already checked) and calls `done` once, on the main thread, unless `context`
    // is destroyed first. A body longer than `maxBytes` is not read to its end.
    virtual void fetch(const QUrl& url, qint64 maxBytes, QObject* context, Done done) = 0;
};

// Plain HTTP GET, without a proxy (the phone is on the link or behind the loopback forward) and
// without following redirects (a redirect could lead anywhere the check would have refused).
class MCHttpPhoneFetcher : public MCPhoneFetcher {
public:
    explicit MCHttpPhoneFetcher(QObject* parent);
    void fetch(const QUrl& url, qint64 maxBytes, QObject* context, Done done) override;

private:
    QPointer<QNetworkAccessManager> network_;
};
