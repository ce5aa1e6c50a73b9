// The files the phone announced in screen-sharing mode, fetched one at a time over HTTP
// (PTLFileDownloader) into the destination folder. Before a file whose name is taken it may ask
// what to do (replace, do not copy, keep both, skip, cancel, each once or for every later
// duplicate); without a question it keeps both, the new file under a numbered name.
//
// The question is asked before the taken file is fetched, never in a nested event loop: the set
// waits between two files until the answer (one or more of the six choices). It goes to the hook
// given with `setDuplicateQuestion` (which answers through the choices and
// `continueAfterDuplicateQuestion`), else to the transfer services' question window, which is
// withdrawn when the set ends first. A set that is told the phone does not support the question
// never asks: a taken name is kept and the new file numbered.
//
// From its start to its end the set reports the download as running (the drop targets refuse new
// files meanwhile).
//
// Threads: the main thread.
#pragma once

#include <QNetworkAccessManager>
#include <functional>
#include <memory>

#include "files/TLFileSetDownloader.h"
#include "transfer/MTFileTransferSelectOptionPopupController.h"
#include "transfer/PTLFileDownloader.h"

class PTLFileSetDownloader : public TLFileSetDownloader,
                             public MTDoublicateFileTrasferDownloadPopupControllerDelegate {
    Q_OBJECT
public:
    // (set downloader, duplicates still to decide, the name keep both would give)
    using DuplicateQuestion = std::function<void(PTLFileSetDownloader*, qint64, const QString&)>;

    // `files`: PTLHttpFile records.
    PTLFileSetDownloader(TLFileList files, PTLDownloadConnection connectionInfo,
                         TLTransferServices* services = nullptr);
    ~PTLFileSetDownloader() override;
    QString className() const override { return QStringLiteral("PTLFileSetDownloader"); }

    const PTLDownloadConnection& connectionInfo() const { return connectionInfo_; }
    void setConnectionInfo(const PTLDownloadConnection& info) { connectionInfo_ = info; }
    bool isSupportSelectionPopup() const { return isSupportSelectionPopup_; }
    void setIsSupportSelectionPopup(bool on) { isSupportSelectionPopup_ = on; }
    void setDuplicateQuestion(DuplicateQuestion ask) { ask_ = std::move(ask); }

    qint64 number() const { return number_; }
    void setNumber(qint64 n) { number_ = n; }
    bool replace() const { return replace_; }
    void setReplace(bool on) { replace_ = on; }
    bool cancelOne() const { return cancelOne_; }
    void setCancelOne(bool on) { cancelOne_ = on; }
    bool keepBoth() const { return keepBoth_; }
    void setKeepBoth(bool on) { keepBoth_ = on; }
    bool skip() const { return skip_; }
    void setSkip(bool on) { skip_ = on; }
    bool cancelAll() const { return cancelAll_; }
    void setCancelAll(bool on) { cancelAll_ = on; }
    bool applyAll() const { return applyAll_; }
    void setApplyAll(bool on) { applyAll_ = on; }

    // How many records name something that exists in the destination.
    qint64 countDoublicateFiles() const;
    // The per-file step for `currentIndex`, with the duplicate decision.
    void startNextFileDownloader();
    void willStartDownloadNextFile();
    // The question was answered (through the choices below): the step goes on.
    void continueAfterDuplicateQuestion();

    void replaceFile() override { replace_ = true; }
    void noCopyAFile() override { cancelOne_ = true; }
    void keepBothFile() override { keepBoth_ = true; }
    void applyAllFiles() override { applyAll_ = !applyAll_; }
    void skipThisFile() override { skip_ = true; }
    void cancelAllFiles() override { cancelAll_ = true; }

    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override;

protected:
    void didStart() override;
    void exeStop() override;
    // Decided before each file is fetched (`startNextFileDownloader`), so never while it arrives.
    bool asksAboutTakenNames() const override { return false; }
    std::shared_ptr<TLFileDownloader> createDownloader(const std::shared_ptr<TLFile>& file,
                                                       const QString& relativePath) override;
    // A record's whole name: a folder download's names (planned by the session, each "/" and its
    // path under the destination) keep their folders.
    std::optional<QString> placeOfRecord(const TLFile& record, QString* why) const override;

private:
    // The checked name of the current record, or none when it is refused.
    std::optional<QString> currentName() const;
    void actOnDecision();
    void startCurrent(bool replacing = false);
    bool isLast() const;
    void passOverCurrent();
    void ask(const QString& name, const QString& keepBothName);
    void takeChoice(TLDuplicateChoice choice, bool applyToAll);

    PTLDownloadConnection connectionInfo_;
    std::shared_ptr<QNetworkAccessManager> network_;
    DuplicateQuestion ask_;
    bool asking_ = false;
    bool askedWindow_ = false;  // the open question is the services' window
    quint64 question_ = 0;      // numbers each question, so a late answer to an earlier one is ignored
    bool reportedRunning_ = false;
    bool isSupportSelectionPopup_ = false;
    qint64 number_ = 0;
    bool replace_ = false, cancelOne_ = false, keepBoth_ = false, skip_ = false, cancelAll_ = false,
         applyAll_ = false;
};
