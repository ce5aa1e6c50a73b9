#include "transfer/PTLFileSetDownloader.h"

#include <QPointer>
#include <algorithm>
#include <limits>

#include "files/TransferServices.h"
#include "foundation/NotificationCenter.h"
#include "foundation/VynDeskLogger.h"
#include "transfer/TransferPopupServices.h"

PTLFileSetDownloader::PTLFileSetDownloader(TLFileList files, PTLDownloadConnection connectionInfo,
                                           TLTransferServices* services)
    : TLFileSetDownloader(std::move(files), services),
      connectionInfo_(std::move(connectionInfo)),
      network_(std::make_shared<QNetworkAccessManager>()) {}

PTLFileSetDownloader::~PTLFileSetDownloader() = default;

std::optional<QString> PTLFileSetDownloader::placeOfRecord(const TLFile& record, QString* why) const {
    QString name = record.fileName();
    if (name.startsWith(QLatin1Char('/'))) {
        name.remove(0, 1);
    }
    return TLSafePath::relativePathFromWireName(name, why);
}

std::optional<QString> PTLFileSetDownloader::currentName() const {
    const auto& record = files().value(qsizetype(currentIndex()));
    return record ? placeOfRecord(*record, nullptr) : std::nullopt;
}

qint64 PTLFileSetDownloader::countDoublicateFiles() const {
    qint64 n = 0;
    for (const auto& record : files()) {
        const auto name = record ? placeOfRecord(*record, nullptr) : std::nullopt;
        if (name && destination() && destination()->exists(*name)) {
            ++n;
        }
    }
    return n;
}

void PTLFileSetDownloader::didStart() {
    setCurrentIndex(0);
    number_ = countDoublicateFiles();
    reportedRunning_ = true;
    TransferPopupServices::instance().setTransferingFileDownload(true);
    TLFileSetDownloader::didStart();
    if (files().isEmpty()) {
        stop();
        return;
    }
    startNextFileDownloader();
}

std::shared_ptr<TLFileDownloader> PTLFileSetDownloader::createDownloader(const std::shared_ptr<TLFile>& file,
                                                                         const QString& relativePath) {
    const auto http = std::dynamic_pointer_cast<PTLHttpFile>(file);
    return MTOperator::create<PTLFileDownloader>(file, destination(), relativePath,
                                                 QUrl(http ? http->httpUrl() : QString()), connectionInfo_,
                                                 network_);
}

void PTLFileSetDownloader::startCurrent(bool replacing) {
    // A replaced file keeps its place until the new one is whole: the download puts it over the
    // old one in one rename, so a failed or cancelled fetch leaves the user's file as it was.
    if (const auto downloader = TLFileSetDownloader::startNextFileDownloader(); downloader && replacing) {
        downloader->setReplacesExisting(true);
    }
}

void PTLFileSetDownloader::startNextFileDownloader() {
    const auto name = currentName();
    // A refused name is the base's to refuse (the set stops with that error).
    if (!isSupportSelectionPopup_ || !name || !destination()->exists(*name)) {
        startCurrent();
        return;
    }
    const bool decided = replace_ || cancelOne_ || keepBoth_ || skip_ || cancelAll_;
    if (!decided) {
        int n = 1;
        while (n < 10000 && destination()->exists(TLSafePath::numberedName(*name, n))) {
            ++n;
        }
        ask(*name, TLSafePath::numberedName(*name, n));
        return;
    }
    actOnDecision();
}

void PTLFileSetDownloader::ask(const QString& name, const QString& keepBothName) {
    asking_ = true;
    if (ask_) {
        ask_(this, number_, keepBothName);
        return;
    }
    askedWindow_ = true;
    const quint64 question = ++question_;
    TLDuplicateQuestion asked;
    asked.fileName = name;
    asked.keepBothName = keepBothName;
    asked.pendingCount = int(std::clamp<qint64>(number_, 1, std::numeric_limits<int>::max()));
    QPointer<PTLFileSetDownloader> self(this);
    // The answer may come at once (no window to ask keeps both) or later from the event loop.
    transferServices().askDuplicateName(asked, [self, question](TLDuplicateChoice choice, bool applyToAll) {
        if (!self || !self->asking_ || self->question_ != question) {
            return;
        }
        self->askedWindow_ = false;
        self->takeChoice(choice, applyToAll);
        self->continueAfterDuplicateQuestion();
    });
}

void PTLFileSetDownloader::takeChoice(TLDuplicateChoice choice, bool applyToAll) {
    switch (choice) {
        case TLDuplicateChoice::Replace:
            replaceFile();
            break;
        case TLDuplicateChoice::NoCopy:
            noCopyAFile();
            break;
        case TLDuplicateChoice::KeepBoth:
            keepBothFile();
            break;
        case TLDuplicateChoice::Skip:
            skipThisFile();
            break;
        case TLDuplicateChoice::CancelAll:
            cancelAllFiles();
            break;
    }
    // The window answers with the check box as it was left, not with each toggle.
    applyAll_ = applyToAll;
}

void PTLFileSetDownloader::exeStop() {
    if (asking_ && askedWindow_) {
        asking_ = askedWindow_ = false;
        transferServices().withdrawDuplicateQuestion();
    }
    asking_ = false;
    if (std::exchange(reportedRunning_, false)) {
        TransferPopupServices::instance().setTransferingFileDownload(false);
    }
    TLFileSetDownloader::exeStop();
}

void PTLFileSetDownloader::continueAfterDuplicateQuestion() {
    if (!asking_ || state() != Started) {
        return;
    }
    asking_ = false;
    if (currentName()) {
        actOnDecision();
    }
}

bool PTLFileSetDownloader::isLast() const {
    return currentIndex() + 1 >= quint64(files().size());
}

void PTLFileSetDownloader::passOverCurrent() {
    if (isLast()) {
        stopFileTransfer();
        return;
    }
    NotificationCenter::defaultCenter().post(QStringLiteral("setCurrentIndex"));
    willStartDownloadNextFile();
}

void PTLFileSetDownloader::actOnDecision() {
    if (applyAll_) {
        if (replace_) {
            startCurrent(true);
        } else if (cancelOne_ || skip_) {
            passOverCurrent();
        } else if (keepBoth_) {
            startCurrent();
        } else if (cancelAll_) {
            stopFileTransfer();
        }
        return;
    }
    if (replace_) {
        --number_;
        replace_ = false;
        startCurrent(true);
    } else if (cancelOne_ || skip_) {
        cancelOne_ = skip_ = false;
        if (!isLast()) {
            --number_;
        }
        passOverCurrent();
    } else if (cancelAll_) {
        cancelAll_ = false;
        stopFileTransfer();
    } else if (keepBoth_) {
        --number_;
        keepBoth_ = false;
        startCurrent();
    }
}

void PTLFileSetDownloader::willStartDownloadNextFile() {
    setCurrentIndex(currentIndex() + 1);
    if (currentIndex() >= quint64(files().size())) {
        stop();
        return;
    }
    startNextFileDownloader();
}

void PTLFileSetDownloader::childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) {
    TLFileSetDownloader::childOperatorDidStopWithError(child, error);
    if (error || state() != Started || !currentFileDownloader() || child != currentFileDownloader().get()) {
        return;
    }
    if (currentFileDownloader()->isCompleted()) {
        noteFileCompleted();
    }
    willStartDownloadNextFile();
}
