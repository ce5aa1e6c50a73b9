// What the update check takes from the update service, and the checks on what it offers: the
// answer's one bounded parser, the https rule for every address it uses, the package's file
// suffix and its SHA-256 digest.
//
// The answer is a JSON object of at most kMaxAnswerBytes:
//   "resultMessage": text, "ok" when the answer is valid
//   "record": object, read only when "resultMessage" is "ok":
//     "version"      text, the newest version
//     "isMandatory"  number, 1 makes the update mandatory (optional)
//     "downloadUrl"  text, the https address of the package
//     "sha256"       text, 64 hexadecimal digits: the package's SHA-256 digest
//
// Any thread; nothing here touches the network.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

class QIODevice;
class QNetworkReply;
class QUrl;

struct LiveUpdateAnswer {
    QString resultMessage;
    // Filled only when the result is "ok".
    QString version;
    QVariant isMandatory;
    QString downloadUrl;
    QByteArray sha256;  // 32 bytes

    bool isOk() const { return resultMessage == QLatin1String("ok"); }
};

namespace LiveUpdateCheck {

// An answer is a few hundred bytes; anything near this is not the update service speaking.
inline constexpr qint64 kMaxAnswerBytes = 64 * 1024;

// The answer, or nothing with `error` set: not a JSON object, too large, or an "ok" answer whose
// record lacks a field or carries one of the wrong form.
std::optional<LiveUpdateAnswer> parseAnswer(const QByteArray& body, QString* error = nullptr);

// The service and the package are fetched only over https, from a named host.
bool isSecureAddress(const QUrl& url);

// The package's file suffix when the address's suffix is one of the package kinds we publish
// (spelled as we spell it); empty otherwise, so a name never takes an arbitrary suffix.
QString packageSuffix(const QString& url);

// Reads `file` from its start: true when its SHA-256 digest is `sha256` (32 bytes).
bool matchesDigest(QIODevice& file, const QByteArray& sha256);

// Aborts `reply` as soon as it announces or delivers more than `maxBytes`; tooLarge() then says
// why it ended.
void limitSize(QNetworkReply* reply, qint64 maxBytes);
bool tooLarge(const QNetworkReply* reply);

}  // namespace LiveUpdateCheck
