// A download in keyboard/mouse mode: the phone sends each file on the file connection as a start
// message, data messages and an end message; the set advances on each start and writes through
// the download base, which keeps every name inside the destination.
//
// How a set ends: whole after the last end message (no error); the user's cancel (the cancel
// error, code 1, which the controller tells the phone); the phone's cancel or failure message
// (an error saying so; the file on its way keeps its partial name); a file the phone ended short
// of its announced size, a refused name, a failed write, or more files than the phone announced
// (each its error).
//
// While the user answers the duplicate-name question of a file, the set takes nothing more: it
// asks for the intake to be held (`intakeHeldChanged`), and the phone's data wait in the file
// connection's bounded queue and then in the phone, not in memory here. What reached the set before
// the intake stopped waits in arrival order (a file's data go on into its partial file) and is
// replayed once the answer is there.
//
// Each file's bytes are written by a writer thread of the file's own (see TLFileDownloader); what
// the set decides (order, names, progress, the end) stays on the main thread.
//
// Threads: the main thread (the channel brings every file message there).
#pragma once

#include <deque>
#include <functional>

#include "files/TLFileSetDownloader.h"
#include "kms/KMSDataCommonMessage.h"

inline const QString KMSFileSetDownloaderErrorDomain = QStringLiteral("KMSFileSetDownloaderDomain");
enum KMSFileSetDownloaderErrorCode : int {
    KMSFileSetDownloaderErrorCancelledByUser = 1,
    KMSFileSetDownloaderErrorCancelledByPhone = 2,
    KMSFileSetDownloaderErrorFailedOnPhone = 3,
    KMSFileSetDownloaderErrorUnannouncedFile = 4,
};
inline const QString KMSFileDownloadGraceStopDomain = QStringLiteral("KMSFileDownloadDomainGraceStop");

class KMSFileDownloader : public TLFileDownloader {
    Q_OBJECT
public:
    using TLFileDownloader::TLFileDownloader;
    QString className() const override { return QStringLiteral("KMSFileDownloader"); }

protected:
    void exeStart() override;
    void exeGraceStop() override;
};

class KMSFileSetDownloader : public TLFileSetDownloader {
    Q_OBJECT
public:
    KMSFileSetDownloader(const KMSFileInfoList& files, qint64 transferId,
                         TLTransferServices* services = nullptr);
    QString className() const override { return QStringLiteral("KMSFileSetDownloader"); }

    qint64 transferId() const { return transferId_; }
    static Error cancelError();

    // The phone's start message: the next file (in folder mode at the path of its index).
    void willStartDownloadNextFile(const QStringList& relativePaths, bool isContainFolder);
    void didReceiveFileData(const QByteArray& bytes);
    // The phone's end message.
    void didFinishDownloadCurrentFile();
    // The phone's send-canceled (`failed` false) or failure message.
    void phoneStoppedCurrentFile(bool failed);
    void fileTransferPopupControllerDidCancelByUser() override;

signals:
    // True while the set must take no more of the phone's messages; false again at the answer or
    // the set's end.
    void intakeHeldChanged(bool held);

protected:
    void exeStart() override;
    void exeStop() override;
    std::shared_ptr<TLFileDownloader> createDownloader(const std::shared_ptr<TLFile>& file,
                                                       const QString& relativePath) override;
    void duplicateQuestionAnswered() override;

private:
    struct HeldBack {
        bool isData;
        std::function<void()> handle;
    };
    // Queues the message when it must wait for an answer; false: handle it now.
    bool holdBack(bool isData, std::function<void()> handle);
    void startNextFile(const QStringList& relativePaths, bool isContainFolder);
    void writeFileData(const QByteArray& bytes);
    void finishCurrentFile();
    void stopCurrentFile(bool failed);
    void updateIntake();

    const qint64 transferId_;
    std::deque<HeldBack> heldBack_;
    bool replaying_ = false;
    bool intakeHeld_ = false;
};
