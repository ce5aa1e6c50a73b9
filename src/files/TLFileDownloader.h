// One file received from the phone, written into the destination under a name that says it is
// partial ("<name>.part") and given its final name only when every announced byte is on disk.
// A name that is taken gets "name(1).ext", "name(2).ext", ... unless the user chose to replace
// the file that is there (only a regular file inside the destination, and only by one rename over
// it once the new file is whole) or not to copy this one (its partial file goes at once and later
// data are dropped). A failed or cancelled file never stays under its final name: an error removes
// the partial file, and a file the phone ended short keeps its partial name. Bytes are counted
// only once they are written; a write that fails stops the file (and, through `shouldNotFail`, its
// set) with the error. A file counts as whole only once its bytes are synced, its close has
// succeeded, it holds its name and that name is synced in its folder; any of these failing is a
// write failure.
//
// A download that may arrive faster than the main thread can also write it has its bytes written
// by a writer thread of its own (`setWritesOnWriterThread`, before the file opens): the main thread
// hands each piece over and keeps the progress, the state and the file's name; the bytes count once
// the writer has written them, a failed write stops the file with the same error as a write here,
// and the writer has written every byte (or ended) before the file is synced, named or removed.
//
// Threads: the main thread (the writer's own thread only writes the bytes).
#pragma once

#include <QDateTime>
#include <memory>

#include "files/TLFile.h"
#include "files/TLFileWriter.h"
#include "files/TLSafeDestination.h"
#include "foundation/MTOperator.h"

class TLFileDownloader;

inline const QString TLFileDownloaderErrorDomain = QStringLiteral("TLFileDownloaderErrorDomain");
enum TLFileDownloaderErrorCode : int {
    TLFileDownloaderErrorCannotOpen = 1,
    TLFileDownloaderErrorWriteFailed = 2,
    TLFileDownloaderErrorShort = 3,
};

class TLFileDownloaderDelegate {
public:
    virtual ~TLFileDownloaderDelegate() = default;
    virtual void fileDownloaderDidProgress(TLFileDownloader*) {}
    virtual void setBoolValue(bool) {}
};

class TLFileDownloader : public MTOperator {
    Q_OBJECT
public:
    // `relativePath`: where the file goes inside the destination (already checked).
    TLFileDownloader(std::shared_ptr<TLFile> file, std::shared_ptr<TLSafeDestination> destination,
                     QString relativePath);
    ~TLFileDownloader() override;
    QString className() const override { return QStringLiteral("TLFileDownloader"); }

    void setDelegate(TLFileDownloaderDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<TLFile>& file() const { return file_; }
    // The final path, once the file is opened.
    QString destinationFilePath() const;
    QString partialFilePath() const;
    quint64 totalBytes() const { return totalBytes_; }
    void setTotalBytes(quint64 bytes) { totalBytes_ = bytes; }
    quint64 downloadedBytes() const { return downloadedBytes_; }
    double estimatedRemainingTime() const { return estimatedRemainingTime_; }
    void setDidCancelTransferFile(bool on) { didCancelTransferFile_ = on; }
    bool isOpen() const { return fd_ >= 0; }
    bool isCompleted() const { return completed_; }
    std::optional<Error> openFailure() const { return openFailure_; }
    // The place the phone asked for (inside the destination).
    QString relativePath() const { return relativePath_; }
    // The final place, relative to the destination (the numbered one when the name was taken).
    QString finalRelativePath() const { return finalRelative_; }
    // Whether something was already at the asked-for place when the file opened.
    bool isDuplicate() const { return duplicate_; }
    // The user's choice for a duplicate: take the existing file's place at completion.
    void setReplacesExisting(bool on) { replacesExisting_ = on; }
    bool replacesExisting() const { return replacesExisting_; }
    // The user's choice not to copy this file: the partial file goes, later data are dropped.
    void skipFile();
    bool isSkipped() const { return skipped_; }

    // Before `prepare`: the bytes are written by a writer thread of the file's own.
    void setWritesOnWriterThread(bool on) { writesOnWriterThread_ = on; }
    bool writesOnWriterThread() const { return writesOnWriterThread_; }

    // Opens the partial file (before the first data can arrive); the failure is kept.
    bool prepare();
    // Writes the bytes (on the writer thread: hands them to it); false (and the file stops with
    // the error) when they cannot be written. A writer's failure stops the file once the main
    // thread hears of it, and refuses every later piece.
    virtual bool didReceiveFileData(const QByteArray& bytes);
    // The phone ended the file: gives it its final name when it is whole. False when it is short
    // (it keeps its partial name) or cannot be synced, closed, renamed or its name synced (a write
    // failure; the file holds its name only when just the folder's sync failed).
    bool completeFile(OptionalError* failure = nullptr);
    // Removes the partial file (cancel, error).
    void didErrorFileTransport();
    void setValueOfReDownload(bool on);

    void stopWithError(const OptionalError& error) override;

protected:
    void exeStart() override;
    void exeStop() override;
    // Empties the partial file to write it again from its first byte; false (and the file stops
    // with the error) when it cannot be emptied.
    bool truncateToStart();

private:
    void closeFile();
    void noteWritten(quint64 bytes);
    // Stops the file with the write error it gives (the errno of the write).
    Error failWrite(int error);
    // The writer's news on the main thread: its bytes counted, its failure stopping the file.
    void takeWriterNews();

    std::shared_ptr<TLFile> file_;
    std::shared_ptr<TLSafeDestination> destination_;
    QString relativePath_;
    QString finalRelative_;
    QString partialRelative_;
    TLFileDownloaderDelegate* delegate_ = nullptr;
    quint64 totalBytes_ = 0;
    quint64 downloadedBytes_ = 0;
    QDateTime startedDated_;
    double estimatedRemainingTime_ = -1;
    bool didCancelTransferFile_ = false;
    bool prepared_ = false;
    bool completed_ = false;
    bool duplicate_ = false;
    bool replacesExisting_ = false;
    bool skipped_ = false;
    bool writesOnWriterThread_ = false;
    int fd_ = -1;
    std::unique_ptr<TLFileWriter> writer_;  // while the file is open, with writesOnWriterThread_
    std::optional<Error> openFailure_;
};
