// A connection of the phone, and the phone's side of the file channel (inside PhoneKms): what it keeps while
// it receives a set from the computer and while it sends one. Private to PhoneKms.cpp and PhoneKmsFiles.cpp.
#pragma once

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QTcpSocket>
#include <array>
#include <memory>

#include "phonesim/kms/PhoneKms.h"
#include "phonesim/kms/PhoneKmsFileHash.h"

namespace phonesim::kms {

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
    const uchar* outMap = nullptr;  // the whole of outFile, where it could be mapped
    qint64 outSent = 0;
    bool outStarted = false;
    // The arrays each turn's messages are read into, used again once the socket has let go of
    // them: a fresh one per turn cost the phone a fault per page, as much as reading the file.
    std::array<QByteArray, 4> batches;
    int cancelIn = 0;  // 1-based file index in which the phone cancels (half-way); 0: never
    int failIn = 0;
    // A drag's files: each is sent alone, when the computer asks for it by name.
    bool dragOffered = false;
    bool singleFile = false;
};

}  // namespace phonesim::kms
