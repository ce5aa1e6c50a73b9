// The base of every transfer from the phone: the list of file records, the destination folder,
// the download progress popup and, one at a time, the file downloader that writes the current
// file. It decides where files go (the folder the creator gave, else the one the user chooses
// without a nested event loop), reports progress to the popup, and makes sure that a set that
// ends before its last file leaves no partial file behind.
//
// A set that does not complete ends with its error (a cancel, a stop for quit or disconnect, a
// refused name, a failed write), so no failure is ever reported as success: the popup's end
// carries that result. `completedFileCount` says how many files reached their final names. A
// destination that cannot be used and a name from the phone that would be refused end the set
// before anything is written (every record's name is checked at the start) and before its popup
// opens, so the transfer services tell the user why.
//
// A file whose name is taken in the destination raises the duplicate-name question. It is asked
// without blocking the event loop: the file goes on arriving into its partial file, and the
// subclass holds back what comes after it until the answer is there (`isWaitingForDuplicateAnswer`,
// `duplicateQuestionAnswered`). A choice made "for all" answers the later duplicates of the set.
//
// Threads: the main thread.
#pragma once

#include <memory>

#include "files/TLFileDownloader.h"
#include "files/TransferServices.h"
#include "foundation/MTOperator.h"

inline const QString TLFileSetDownloaderErrorDomain = QStringLiteral("TLFileSetDownloaderErrorDomain");
enum TLFileSetDownloaderErrorCode : int {
    TLFileSetDownloaderErrorStopped = 1,        // quit, disconnect
    TLFileSetDownloaderErrorNoDestination = 2,  // the folder cannot be opened
    TLFileSetDownloaderErrorRefusedName = 3,    // a name from the phone would leave the destination
};

class TLFileSetDownloader : public MTOperator,
                            public TLFileDownloaderDelegate,
                            public TLFileDownloadPopupDelegate {
    Q_OBJECT
public:
    TLFileSetDownloader(TLFileList files, TLTransferServices* services = nullptr);
    ~TLFileSetDownloader() override;
    QString className() const override { return QStringLiteral("TLFileSetDownloader"); }

    const TLFileList& files() const { return files_; }
    void setFiles(const TLFileList& files) { files_ = files; }
    quint64 currentIndex() const { return currentIndex_; }
    void setCurrentIndex(quint64 index) { currentIndex_ = index; }
    QString destinationDirectory() const { return destinationDirectory_; }
    void setDestinationDirectory(const QString& path) { destinationDirectory_ = path; }
    const std::shared_ptr<TLFileDownloader>& currentFileDownloader() const { return currentFileDownloader_; }
    // The opened destination (while started).
    const std::shared_ptr<TLSafeDestination>& destination() const { return destination_; }
    int completedFileCount() const { return completedFileCount_; }
    // Files the user chose not to copy (do not copy, skip).
    int skippedFileCount() const { return skippedFileCount_; }
    bool isWaitingForDuplicateAnswer() const { return questionOpen_; }
    TLFileDownloadPopup* popupController() const { return popup_; }

    // Ends the set at once (quit, disconnect): the partial file goes, the set ends with its error.
    virtual void stopFileTransfer();
    // Creates the downloader of `currentIndex` and starts it; null when its name is refused (the
    // set then stops with that error).
    std::shared_ptr<TLFileDownloader> startNextFileDownloader(const QStringList& paths = {},
                                                              bool isContainFolder = false);
    // The text after the last "/".
    static QString findDestinationFolder(const QString& path);
    // The error of a destination folder that cannot be used, saying why in the user's words.
    static Error destinationFailure(const TLSafeDestination& destination);
    // The error of a name from the phone that is refused, naming it and saying why.
    static Error refusedNameFailure(const QString& wireName, const QString& why);

    // ---- delegates ----
    void fileDownloaderDidProgress(TLFileDownloader* downloader) override;
    void setBoolValue(bool on) override;
    void fileTransferPopupControllerDidCancelByUser() override { stopFileTransfer(); }
    void childOperatorDidStart(MTOperator* child) override;
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override;

protected:
    // The factories; null (with the reason logged) for a name that is refused.
    virtual std::shared_ptr<TLFileDownloader> downloaderForFileAtIndex(quint64 index);
    virtual std::shared_ptr<TLFileDownloader> downloaderForFileAtIndexInModeFolderTransfer(
        quint64 index, const QStringList& relativePaths);
    std::shared_ptr<TLFileDownloader> makeDownloader(quint64 index, const QString& relativePath);
    // Where a record goes inside the destination, checked as every name from the phone; none (the
    // reason in `why`) for a name that is refused. Here its last component: the keyboard/mouse
    // mode puts a plain set's files side by side, whatever folders the phone names.
    virtual std::optional<QString> placeOfRecord(const TLFile& record, QString* why) const;
    // The file downloader of this mode for a checked place in the destination.
    virtual std::shared_ptr<TLFileDownloader> createDownloader(const std::shared_ptr<TLFile>& file,
                                                               const QString& relativePath);
    // Counts a file that reached its final name.
    void noteFileCompleted() { ++completedFileCount_; }
    // The duplicate-name question of the current file has its answer (and it has been applied).
    virtual void duplicateQuestionAnswered() {}
    // Whether a taken name is asked about while its file arrives; a subclass that decides before
    // the file is fetched answers false, so the question is never asked twice.
    virtual bool asksAboutTakenNames() const { return true; }
    TLTransferServices& transferServices() const { return *services_; }

    void willStopWithError(const OptionalError& error) override;
    void exeStart() override;
    void exeStop() override;
    void didStart() override;

private:
    void continueStartWithDestination(const QString& directory);
    void openFileTransferProgressPopup();
    void askAboutDuplicateIfNeeded(const std::shared_ptr<TLFileDownloader>& downloader, bool isContainFolder);
    void applyDuplicateChoice(TLDuplicateChoice choice);
    int pendingDuplicateCount(bool isContainFolder) const;

    TLFileList files_;
    TLTransferServices ownServices_;
    TLTransferServices* services_;
    quint64 currentIndex_ = 0;
    QString destinationDirectory_;
    std::shared_ptr<TLSafeDestination> destination_;
    std::shared_ptr<TLFileDownloader> currentFileDownloader_;
    TLFileDownloadPopup* popup_ = nullptr;
    int completedFileCount_ = 0;
    int skippedFileCount_ = 0;
    OptionalError stopError_;
    bool questionOpen_ = false;
    bool skipReportPending_ = false;
    quint64 question_ = 0;  // numbers each question, so a late answer to an earlier one is ignored
    std::optional<TLDuplicateChoice> choiceForAll_;
    quint64 run_ = 0;  // numbers each start, so a folder choice of an earlier run is ignored
};
