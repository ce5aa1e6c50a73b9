#include "deviceevents/IDCShareMessages.h"

#include "foundation/PercentDecoding.h"
#include "foundation/VynDeskLogger.h"

IDC_DEFINE_CLASS(IDCMediaShareStartMessage, "MEDIA_SHR", "MEDIA_SHR_START", "EVENT")
IDC_DEFINE_CLASS(IDCMediaShareStopMessage, "MEDIA_SHR", "MEDIA_SHR_STOP", "EVENT")
IDC_DEFINE_CLASS(IDCWebContentShareMessage, "MEDIA_SHR", "WEBCONTENT_SHR", "EVENT")
IDC_DEFINE_CLASS(IDCFileShareStartMessage, "FILE_SHR", "FILE_SHR_START", "EVENT")
IDC_DEFINE_CLASS(IDCFileListShareMessage, "FILE_SHR", "FILELIST_SHR", "EVENT")
IDC_DEFINE_CLASS(IDCFileShareStopMessage, "FILE_SHR", "FILE_SHR_STOP", "EVENT")
IDC_DEFINE_CLASS(IDCFileShareFinishMessage, "FILE_SHR", "FILE_SHR_FINISH", "EVENT")

namespace {

// The phone's escapes removed; a text it could not have escaped gives no name.
QString percentDecoded(const QString& text) {
    return removingPercentEncoding(text).value_or(QString());
}

// The text between `from` and `to`; null when either marker is missing.
QString between(const QString& text, const QString& from, const QString& to) {
    const qsizetype start = text.indexOf(from);
    if (start < 0) {
        return {};
    }
    const qsizetype begin = start + from.size();
    const qsizetype end = text.indexOf(to, begin);
    if (end < 0) {
        return {};
    }
    return text.mid(begin, end - begin);
}

}  // namespace

IDCFileInfo IDCFileInfo::initWithParameterWithRootPath(const QString& text, const QString& root) {
    IDCFileInfo entry;
    entry.rootPath = root;
    static const QString http = QStringLiteral("http://");
    static const QString rtsp = QStringLiteral("rtsp://");
    if (const qsizetype at = text.indexOf(http); at >= 0) {
        entry.mimeType = text.left(at);
        const QStringList parts = text.mid(at + http.size()).split(QLatin1Char('?'));
        entry.httpUrl = http + parts.value(0);
        if (parts.size() >= 2) {
            QString query;
            for (qsizetype i = 1; i < parts.size(); ++i) {
                query += parts.at(i);
            }
            entry.setAddInfo(query);
        } else if (!entry.setFileNameFromUrl()) {
            const QString last = entry.httpUrl.section(QLatin1Char('/'), -1);
            entry.fileName = percentDecoded(last);
        }
    } else if (const qsizetype at2 = text.indexOf(rtsp); at2 >= 0) {
        entry.mimeType = text.left(at2);
        entry.httpUrl = rtsp + text.mid(at2 + rtsp.size());
    } else {
        VYN_LOG("problem occured");
    }
    return entry;
}

void IDCFileInfo::setAddInfo(const QString& rawQuery) {
    // The items are "&"-joined; one that opens the query has no "&" before it (an entry without a
    // title), so a leading "&" is supplied to find it like the others.
    const QString query = rawQuery.startsWith(QLatin1String("ttl=")) ? rawQuery : QLatin1Char('&') + rawQuery;
    title = between(query, QStringLiteral("ttl="), QStringLiteral("&fn="));
    fileName = between(query, QStringLiteral("&fn="), QStringLiteral("&size="));
    static const QString sizeMarker = QStringLiteral("&size=");
    if (const qsizetype at = query.indexOf(sizeMarker); at >= 0) {
        fileSize = query.mid(at + sizeMarker.size()).toLongLong();
    }
    setFileNameFromUrl();
    if (mimeType.startsWith(QLatin1String("video"))) {
        isSubtitleExists = false;
    }
}

bool IDCFileInfo::setFileNameFromUrl() {
    if (rootPath.isEmpty()) {
        return false;
    }
    const qsizetype at = httpUrl.indexOf(rootPath);
    if (at < 0) {
        return false;
    }
    fileName = percentDecoded(httpUrl.mid(at + rootPath.size()));
    return true;
}

QString IDCFileInfo::addInfo() const {
    QStringList items;
    if (!title.isNull()) {
        items << QStringLiteral("ttl=") + title;
    }
    if (!fileName.isNull()) {
        items << QStringLiteral("fn=") + fileName;
    }
    if (fileSize) {
        items << QStringLiteral("size=") + QString::number(*fileSize);
    }
    if (mimeType.startsWith(QLatin1String("video"))) {
        if (position) {
            items << QStringLiteral("pos=") + QString::number(*position);
        }
        if (isSubtitleExists.value_or(false)) {
            items << QStringLiteral("sub=1");
        }
    }
    return QStringLiteral("?") + items.join(QLatin1Char('&'));
}

QString IDCFileInfo::fileInfoAsString() const {
    if (httpUrl.isEmpty()) {
        return {};
    }
    return mimeType + httpUrl + addInfo();
}

void IDCFileListShareMessage::buildParameter() {
    QStringList pieces;
    for (const IDCFileInfo& entry : fileInfoList) {
        pieces << (entry.httpUrl.isEmpty() ? kIDCFolderMarker + entry.fileName : entry.fileInfoAsString());
    }
    parameter = pieces.join(kIDCListSeparator);
}

void IDCFileListShareMessage::parseParameter() {
    const QStringList pieces = parameterText().split(kIDCListSeparator);
    VYN_LOG("File list === %lu", static_cast<unsigned long>(pieces.size()));
    fileInfoList.clear();
    for (const QString& piece : pieces) {
        IDCFileInfo entry = IDCFileInfo::initWithParameter(piece);
        if (!entry.fileName.isEmpty()) {
            fileInfoList << entry;
        }
    }
}
