// What the screen-sharing download tests share: the records of the files the simulated phone's file
// server offers, addressed as the phone announces them, the set's parent that records how it ended,
// and the destination folder read back.
#pragma once

#include <QDir>
#include <QFile>

#include "foundation/MTOperator.h"
#include "phonesim/phone/PhoneFiles.h"
#include "transfer/PTLFileSetDownloader.h"

namespace transfertest {

inline TLFileList phoneFileRecords(const phonesim::phone::PhoneFileServer& server,
                                   const QString& host = QStringLiteral("127.0.0.1")) {
    TLFileList list;
    for (qsizetype i = 0; i < server.files().size(); ++i) {
        const phonesim::phone::PhoneFileEntry& e = server.files()[i];
        auto f = std::make_shared<PTLHttpFile>();
        f->setFileName(e.name);
        if (e.announceSize) {
            f->setFileSize(e.size);
        }
        f->setHttpUrl(QStringLiteral("http://%1:%2/files/%3").arg(host).arg(server.port()).arg(i));
        list << f;
    }
    return list;
}

class EndRecorder : public MTOperatorParent {
public:
    void childOperatorDidStopWithError(MTOperator*, const OptionalError& error) override {
        ended = true;
        this->error = error;
    }
    bool ended = false;
    OptionalError error;
};

inline QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

inline QByteArray contentOf(const QString& dir, const QString& name) {
    QFile f(dir + '/' + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace transfertest
