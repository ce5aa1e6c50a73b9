#include "mainchannel/MCPhoneFetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

#include "foundation/VynDeskLogger.h"

MCHttpPhoneFetcher::MCHttpPhoneFetcher(QObject* parent) : network_(new QNetworkAccessManager(parent)) {
    network_->setProxy(QNetworkProxy::NoProxy);
}

void MCHttpPhoneFetcher::fetch(const QUrl& url, qint64 maxBytes, QObject* context, Done done) {
    if (!network_) {
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    // The body is gathered here rather than in the reply's buffer, so that it can be measured as
    // it arrives and the read given up once it passes the bound.
    auto body = std::make_shared<QByteArray>();
    auto overLimit = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [reply, maxBytes, overLimit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) {
            *overLimit = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, context, [reply, maxBytes, body, overLimit] {
        body->append(reply->readAll());
        if (body->size() > maxBytes) {
            *overLimit = true;
            reply->abort();
        }
    });
    QObject::connect(
        reply, &QNetworkReply::finished, context, [reply, maxBytes, body, overLimit, done = std::move(done)] {
            reply->deleteLater();
            if (!*overLimit) {
                body->append(reply->readAll());
            }
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (*overLimit || body->size() > maxBytes) {
                VYN_LOG("Phone resource over %lld bytes; not read", static_cast<long long>(maxBytes));
                done(std::nullopt);
            } else if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
                VYN_LOG("Phone resource not read: status %d, %s", status, qPrintable(reply->errorString()));
                done(std::nullopt);
            } else {
                done(*body);
            }
        });
}
