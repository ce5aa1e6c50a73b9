#include "app/LiveUpdateCheck.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

#include "app/UpdateSignature.h"

namespace {

const char* const kTooLargeProperty = "tvAnswerTooLarge";

std::optional<LiveUpdateAnswer> fail(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
    return std::nullopt;
}

}  // namespace

namespace LiveUpdateCheck {

std::optional<LiveUpdateAnswer> parseAnswer(const QByteArray& body, QString* error) {
    if (body.size() > kMaxAnswerBytes) {
        return fail(error, QStringLiteral("Answer too large"));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return fail(error, QStringLiteral("Malformed answer: ") + parseError.errorString());
    }
    const QJsonObject object = document.object();
    LiveUpdateAnswer answer;
    answer.resultMessage = object.value(QLatin1String("resultMessage")).toString();
    if (!answer.isOk()) {
        return answer;
    }
    const QJsonValue recordValue = object.value(QLatin1String("record"));
    if (!recordValue.isObject()) {
        return fail(error, QStringLiteral("Malformed answer: no record"));
    }
    const QJsonObject record = recordValue.toObject();
    const QJsonValue version = record.value(QLatin1String("version"));
    const QJsonValue url = record.value(QLatin1String("downloadUrl"));
    const QJsonValue digest = record.value(QLatin1String("sha256"));
    if (!version.isString() || !url.isString()) {
        return fail(error, QStringLiteral("Malformed answer: version or address missing"));
    }
    static const QRegularExpression hex64(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!digest.isString() || !hex64.match(digest.toString()).hasMatch()) {
        return fail(error, QStringLiteral("Malformed answer: no SHA-256 digest of the package"));
    }
    answer.version = version.toString();
    answer.downloadUrl = url.toString();
    answer.sha256 = QByteArray::fromHex(digest.toString().toLatin1());
    const QJsonValue signature = record.value(QLatin1String("signature"));
    const auto decoded = QByteArray::fromBase64Encoding(signature.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!signature.isString() || !decoded || decoded.decoded.size() != 64) {
        return fail(error, QStringLiteral("Malformed answer: no signature of the release key"));
    }
    answer.signature = decoded.decoded;
    answer.isMandatory = record.value(QLatin1String("isMandatory")).toVariant();
    return answer;
}

QByteArray releasePublicKey() {
    return QByteArray::fromHex(TV_UPDATE_PUBLIC_KEY);
}

QByteArray signedMessage(const LiveUpdateAnswer& answer) {
    return "TorvaneVyn update\n" + answer.version.toUtf8() + '\n' + answer.downloadUrl.toUtf8() + '\n' +
           answer.sha256.toHex() + '\n';
}

bool hasValidSignature(const LiveUpdateAnswer& answer, const QByteArray& publicKey) {
    if (publicKey.size() != 32 || answer.signature.size() != 64) {
        return false;
    }
    UpdateSignature* verifier = UpdateSignature::get();
    return verifier && verifier->verifyEd25519(publicKey, answer.signature, signedMessage(answer));
}

bool isSecureAddress(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QString packageSuffix(const QString& url) {
    static const QString kPublished[] = {QStringLiteral("deb"), QStringLiteral("rpm"),
                                         QStringLiteral("AppImage")};
    const QString suffix = QFileInfo(QUrl(url).path()).suffix();
    for (const QString& allowed : kPublished) {
        if (suffix.compare(allowed, Qt::CaseInsensitive) == 0) {
            return allowed;
        }
    }
    return {};
}

bool matchesDigest(QIODevice& file, const QByteArray& sha256) {
    if (sha256.size() != 32 || !file.seek(0)) {
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&file) && hash.result() == sha256;
}

void limitSize(QNetworkReply* reply, qint64 maxBytes) {
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
            if ((received > maxBytes || total > maxBytes) && !reply->property(kTooLargeProperty).toBool()) {
                reply->setProperty(kTooLargeProperty, true);
                reply->abort();
            }
        });
}

bool tooLarge(const QNetworkReply* reply) {
    return reply && reply->property(kTooLargeProperty).toBool();
}

}  // namespace LiveUpdateCheck
