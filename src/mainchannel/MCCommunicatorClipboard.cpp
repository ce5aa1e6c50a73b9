// The clipboard both ways: the desktop's text, HTML or file list sent to the phone within the size
// and count limits, and the phone's clipboard (or its report that it supports clipboard sharing)
// received.
#include "mainchannel/MCCommunicator.h"

#include <QDirIterator>
#include <QFileInfo>

#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCPhoneEventMessages.h"

QString MCCommunicator::trancateTextToMaxToMaxSizeOf(const QString& text, qsizetype maxBytes) {
    const QByteArray utf8 = text.toUtf8();
    if (text.isEmpty()) {
        VYN_LOG("[ClipboardSize] Text Size %lu bytes", 0ul);
        return text;
    }
    if (utf8.size() <= maxBytes) {
        VYN_LOG("[ClipboardSize] Text Size of given string %lu bytes",
                static_cast<unsigned long>(utf8.size()));
        return text;
    }
    // Back off from the limit to the last character boundary (at most three continuation bytes).
    qsizetype length = maxBytes;
    while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) {
        --length;
    }
    const QString cut = QString::fromUtf8(utf8.left(length));
    VYN_LOG("[ClipboardSize] Total text size of updated text is %lu bytes",
            static_cast<unsigned long>(length));
    return cut;
}

std::shared_ptr<MCMessageClipboardData> MCCommunicator::getClipboardSharedMessageWithTypeIsHtml(
    const QString& text, bool isHtml) {
    auto message = std::make_shared<MCMessageClipboardData>();
    message->setClipboardMode(isHtml ? MCClipboardModeHTML : MCClipboardModeText);
    const qsizetype size = text.toUtf8().size();
    VYN_LOG("[ClipboardSize] Text Size %lu bytes", static_cast<unsigned long>(size));
    if (size > kMCClipboardHardLimit) {
        message->setValue("clipboardResult", QStringLiteral("ExceedSize"));
        message->setValue("clipBoardData", QString(""));
    } else if (size > kMCClipboardSoftLimit) {
        message->setValue("clipBoardData", trancateTextToMaxToMaxSizeOf(text, kMCClipboardSoftLimit));
        message->setValue("clipboardResult", QStringLiteral("OverLimit"));
    } else {
        message->setValue("clipBoardData", text);
        message->setValue("clipboardResult", QStringLiteral("None"));
    }
    message->setValue("clipBoardType", isHtml ? QStringLiteral("HTML") : QStringLiteral("TXT"));
    message->setValue("sURL", QVariantList());
    return message;
}

void MCCommunicator::sendClipboard(const std::shared_ptr<MCMessageClipboardData>& message) {
    VYN_LOG("Sending Clipboard Data. Clipboard type: %s, result: %s", qPrintable(message->clipBoardType()),
            qPrintable(message->clipboardResult()));
    postMessage(message);
}

void MCCommunicator::shouldSendClipboardWithText(const QString& text) {
    sendClipboard(getClipboardSharedMessageWithTypeIsHtml(text, false));
}

void MCCommunicator::shouldSendClipboardWithHtmlText(const QString& html) {
    sendClipboard(getClipboardSharedMessageWithTypeIsHtml(html, true));
}

void MCCommunicator::shouldSendClipboardWithFile(const QStringList& paths) {
    auto message = std::make_shared<MCMessageClipboardData>();
    message->setClipboardMode(MCClipboardModeFiles);
    message->setValue("clipBoardData", QString(""));
    message->setValue("clipBoardType", QStringLiteral("FILE"));
    QStringList names = getFilteredUrls(paths);
    if (names.isEmpty()) {
        names << QStringLiteral("TorvaneVyn.png");
    }
    message->setValue("sURL", QVariant(names).toList());
    message->setValue("clipboardResult",
                      isFileCountMax_ ? QStringLiteral("ExceedCount") : QStringLiteral("None"));
    isFileCountMax_ = false;
    sendClipboard(message);
}

QStringList MCCommunicator::getFilteredUrls(const QStringList& paths) {
    isFileCountMax_ = false;
    auto nameFits = [](const QFileInfo& info) {
        return info.completeBaseName().size() <= kMCClipboardMaxNameLength;
    };
    bool hasFolder = false;
    for (const QString& path : paths) {
        hasFolder = hasFolder || QFileInfo(path).isDir();
    }
    QStringList result;
    if (!hasFolder) {
        QStringList files;
        for (const QString& path : paths) {
            if (QFileInfo(path).isFile()) {
                files << path;
            }
        }
        isFileCountMax_ = files.isEmpty() || files.size() > kMCClipboardMaxFiles;
        for (const QString& path : files) {
            const QFileInfo info(path);
            if (info.suffix() != QLatin1String("textClipping") && nameFits(info)) {
                result << info.fileName();
            }
        }
        return result;
    }
    QStringList items;
    for (const QString& path : paths) {
        items << path;
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString item = it.next();
                if (!it.fileName().startsWith('.')) {
                    items << item;
                }
            }
        }
    }
    isFileCountMax_ = items.isEmpty() || items.size() > kMCClipboardMaxFiles + 1;
    if (items.isEmpty()) {
        return result;
    }
    const QString base = QFileInfo(items.first()).absolutePath() + '/';
    for (qsizetype i = 1; i < items.size(); ++i) {
        const QFileInfo info(items[i]);
        if (nameFits(info)) {
            result << info.absoluteFilePath().mid(base.size());
        }
    }
    return result;
}

void MCCommunicator::processClipboardMessage(const std::shared_ptr<MCMessageClipboardData>& message) {
    if (message->clipboardMode() == MCClipboardModeCapability) {
        VYN_LOG("Received Clipboard Supported status: %d", int(message->isSupportedClipboard()));
        if (services_.session) {
            services_.session->setIsSrcSupportClipboard(message->isSupportedClipboard());
        }
        return;
    }
    VYN_LOG("Received Contents from device Clipboard! Clipboard Type: %s",
            qPrintable(message->clipBoardType()));
    processClipboardContentWithMessage(message);
}

void MCCommunicator::processClipboardContentWithMessage(
    const std::shared_ptr<MCMessageClipboardData>& message) {
    if (!services_.transfer) {
        return;
    }
    if (message->clipBoardType() == QLatin1String("TXT")) {
        services_.transfer->writeText(message->clipBoardData());
    } else if (message->clipBoardType() == QLatin1String("HTML")) {
        services_.transfer->writeHTMLToClipboard(message->clipBoardData());
    }
}
