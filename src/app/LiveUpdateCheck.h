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
//     "signature"    text, base64 of the 64-byte Ed25519 signature of signedMessage(): the
//                    release key vouches for the version, the address and the digest together,
//                    so that whoever can answer for the service cannot also choose the package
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
    QByteArray sha256;     // 32 bytes
    QByteArray signature;  // 64 bytes

    bool isOk() const { return resultMessage == QLatin1String("ok"); }
};

namespace LiveUpdateCheck {

// An answer is a few hundred bytes; anything near this is not the update service speaking.
inline constexpr qint64 kMaxAnswerBytes = 64 * 1024;

// The answer, or nothing with `error` set: not a JSON object, too large, or an "ok" answer whose
// record lacks a field or carries one of the wrong form.
std::optional<LiveUpdateAnswer> parseAnswer(const QByteArray& body, QString* error = nullptr);

// The release key's public half (32 bytes), compiled in: the build's TV_UPDATE_PUBLIC_KEY.
QByteArray releasePublicKey();

// What the release key signs: "TorvaneVyn update", the version, the address and the digest in
// lower-case hexadecimal, each on a line of its own.
QByteArray signedMessage(const LiveUpdateAnswer& answer);

// Whether the answer's signature is the one `publicKey` (32 bytes) makes over signedMessage().
bool hasValidSignature(const LiveUpdateAnswer& answer, const QByteArray& publicKey);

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
