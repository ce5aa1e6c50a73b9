// A connection of the phone, and the phone's side of the file channel (inside PhoneKms): what it keeps while
// it receives a set from the computer and while it sends one. Private to PhoneKms.cpp and PhoneKmsFiles.cpp.
#pragma once

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QTcpSocket>
#include <memory>

#include <openssl/evp.h>

#include "phonesim/kms/PhoneKms.h"

namespace phonesim::kms {

// SHA-256 of a file as it arrives. OpenSSL's, whose speed is the machine's: the phone hashes every
// byte it receives, and a slower hash would set the pace of the computer's upload. The kilobyte
// messages are gathered and hashed 64 KiB at a time: a call per message costs a quarter of the speed.
class FileHash {
public:
    FileHash() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) { reset(); }
    void reset() {
        EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
        pending_.resize(0);
        result_.clear();
    }
    void addData(QByteArrayView bytes) {
        if (pending_.size() + bytes.size() > kBlockBytes) {
            flush();
        }
        if (bytes.size() >= kBlockBytes) {
            EVP_DigestUpdate(ctx_.get(), bytes.constData(), size_t(bytes.size()));
            return;
        }
        if (pending_.capacity() < kBlockBytes) {
            pending_.reserve(kBlockBytes);
        }
        pending_.append(bytes);
    }
    // The digest of what was added since the reset; the same on every call until the next one.
    QByteArray result() {
        if (result_.isEmpty()) {
            flush();
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_DigestFinal_ex(ctx_.get(), digest, &length);
            result_ = QByteArray(reinterpret_cast<const char*>(digest), int(length));
        }
        return result_;
    }

private:
    static constexpr qsizetype kBlockBytes = 64 * 1024;
    void flush() {
        if (!pending_.isEmpty()) {
            EVP_DigestUpdate(ctx_.get(), pending_.constData(), size_t(pending_.size()));
            pending_.resize(0);  // keeps its room
        }
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
    QByteArray pending_;
    QByteArray result_;
};

struct PhoneKms::Connection {
    QByteArray channel;
    QPointer<QTcpSocket> socket;
    PacketReader reader;
};

struct PhoneKms::FileChannel {
    // ---- receiving (the computer uploads) ----
    // The offered records: the relative name of each full path, and which of them are folders.
    QHash<QString, QString> relativeByFullPath;
    QHash<QString, bool> folderByFullPath;
    std::unique_ptr<QFile> current;
    QString currentName;
    bool currentIsFolder = false;
    bool receiving = false;
    qint64 currentBytes = 0;
    FileHash hash;
    int startedFiles = 0;
    int cancelUploadAt = 0;  // 1-based file index at whose first data the phone cancels; 0: never
    bool refuseUploads = false;
    bool ignoreUploads = false;
    int refuseCode = 0;
    QList<PhoneKmsReceivedFile> received;

    // ---- sending (the computer downloads) ----
    struct Outgoing {
        QString name;  // as announced
        QString path;  // on the phone's side; empty for a folder
        qint64 size = 0;
    };
    QList<Outgoing> outgoing;
    qint64 nextTransferId = 100;
    qint64 transferId = -1;
    bool waitingForAnswer = false;
    bool sending = false;
    int outIndex = 0;
    std::unique_ptr<QFile> outFile;
    qint64 outSent = 0;
    bool outStarted = false;
    int cancelIn = 0;  // 1-based file index in which the phone cancels (half-way); 0: never
    int failIn = 0;
    // A drag's files: each is sent alone, when the computer asks for it by name.
    bool dragOffered = false;
    bool singleFile = false;
};

}  // namespace phonesim::kms
