// An upload in keyboard/mouse mode: the files of one accepted offer, sent one after the other on
// the file connection as a start message, the data in 1024-byte messages and an end message.
//
// Pacing: the file is read in blocks (`kBlockBytes`), each handed to the delegate as one write
// that the file connection splits into the phone's 1024-byte data messages on its own thread, so
// this thread runs once per block, not once per message. The uploader keeps a window of file
// bytes in flight (`kBytesInFlight`) and reads the next block only when a completed write has
// made room for it (`doNext`, one call per completed write, in posting order), so memory stays at
// one window whatever the file size or however late the phone reads, and the pipe stays full.
// Start and end messages count as writes (at most `kWritesInFlight`), so a set of many small
// files is bounded too. The set ends normally only once the last end message has been written; a
// cancel, a message that cannot be posted, a read error or a file that changed size on its way
// ends it with its error, so no failure is reported as success.
//
// Threads: the main thread.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QVariantMap>
#include <deque>
#include <memory>

#include "foundation/MTOperator.h"
#include "kms/KMSDataCommonMessage.h"

class KMSFileSetUploader;

inline const QString KMSFileSetUploaderErrorDomain = QStringLiteral("KMSFileSetUploaderDomain");
enum KMSFileSetUploaderErrorCode : int {
    KMSFileSetUploaderErrorCancelled = 1,
    KMSFileSetUploaderErrorNotPosted = 2,
    KMSFileSetUploaderErrorReadFailed = 3,
    KMSFileSetUploaderErrorFileChanged = 4,
};

// The keyboard/mouse controller, which turns each call into a file message. The sending calls
// answer whether the message was posted.
class KMSFileSetUploaderDelegate {
public:
    virtual ~KMSFileSetUploaderDelegate() = default;
    virtual bool fileSetUploaderWillStartNewFile(KMSFileSetUploader*, const KMSFileInfo&) = 0;
    virtual bool fileSetUploaderSendFileData(KMSFileSetUploader*, const QByteArray&) = 0;
    virtual bool fileSetUploaderDidEndFile(KMSFileSetUploader*, const KMSFileInfo&) = 0;
    virtual void fileSetUploaderDidCancel(KMSFileSetUploader*) = 0;
};

// One file's reader: 1024-byte chunks, the bytes read so far and the remaining time.
class KMSFileUploader {
public:
    KMSFileUploader(QString path, std::shared_ptr<KMSFileInfo> info);
    // Opens the file; a folder (or an empty folder's entry) has no data and opens nothing.
    bool open(QString* why);
    // The next chunk of `chunkSize` bytes; empty at the end or on an error (`failed`).
    QByteArray nextChunk() { return nextBlock(chunkSize_); }
    // The next piece of at most `maxBytes`; empty at the end or on an error (`failed`).
    QByteArray nextBlock(int maxBytes);
    bool failed() const { return failed_; }
    QString errorText() const { return errorText_; }
    bool isFolder() const { return isFolder_; }
    quint64 uploadedBytes() const { return uploadedBytes_; }
    double estimatedRemainingTime() const { return estimatedRemainingTime_; }
    const std::shared_ptr<KMSFileInfo>& fileInfo() const { return info_; }
    int chunkSize() const { return chunkSize_; }

private:
    QString path_;
    std::shared_ptr<KMSFileInfo> info_;
    QFile file_;
    QElapsedTimer started_;
    int chunkSize_ = 1024;
    quint64 uploadedBytes_ = 0;
    double estimatedRemainingTime_ = -1;
    bool isFolder_ = false;
    bool failed_ = false;
    QString errorText_;
};

class KMSFileSetUploader : public MTOperator {
    Q_OBJECT
public:
    static constexpr int kBlockBytes = 64 * 1024;      // one read, one write, 64 data messages
    static constexpr qint64 kBytesInFlight = 1 << 20;  // file data posted and not yet written
    static constexpr int kWritesInFlight = 1024;       // start, data and end writes
    static constexpr int kMaxRecords = 10000;

    // Records of plain files (no root), or, with a root (ending in "/"), records relative to it
    // with the empty-folder entries of FileUtil.
    KMSFileSetUploader(const QStringList& paths, qint64 transferId, const QString& root = {});
    ~KMSFileSetUploader() override;
    QString className() const override { return QStringLiteral("KMSFileSetUploader"); }

    void setDelegate(KMSFileSetUploaderDelegate* delegate) { delegate_ = delegate; }
    qint64 transferId() const { return transferId_; }
    const KMSFileInfoList& kmsFileInfos() const { return kmsFileInfos_; }
    const QStringList& invalidFileUrls() const { return invalidFileUrls_; }
    int invalidFileNameCount() const { return invalidFileNameCount_; }
    void setInvalidFileNameCount(int count) { invalidFileNameCount_ = count; }
    // Files whose end message has been posted.
    int sentFileCount() const { return int(currentIndex_); }
    int writesInFlight() const { return int(inFlight_.size()); }
    qint64 bytesInFlight() const { return bytesInFlight_; }
    bool isCancelled() const { return cancelled_; }

    // One file write has completed.
    void doNext();
    // The user (or the phone) cancelled: the end of the file on its way, the send-canceled
    // message, then the set ends with the cancel error.
    void fileTransferPopupControllerDidCancelByUser();
    // {"TIME_TRANSFER", "BYTES_TRANSFER"} of the file on its way; empty without one.
    QVariantMap transferFileInfo() const;
    QString findStartFolder() const;

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void pump();
    void fail(int code, const QString& why);
    void posted(qint64 bytes);

    const qint64 transferId_;
    KMSFileSetUploaderDelegate* delegate_ = nullptr;
    KMSFileInfoList kmsFileInfos_;
    QStringList paths_;
    QStringList invalidFileUrls_;
    int invalidFileNameCount_ = 0;
    quint64 currentIndex_ = 0;
    std::unique_ptr<KMSFileUploader> current_;
    std::deque<qint64> inFlight_;  // the file bytes of each write in flight, oldest first
    qint64 bytesInFlight_ = 0;
    bool cancelled_ = false;
    bool pumping_ = false;
};
