// What the transfers (file transfer's and keyboard/mouse sharing's alike) need of the windows above
// them, as narrow interfaces with empty defaults: the download and upload progress popups, the
// duplicate-name question and the folder chooser.
// The application provides them when it is composed; tests plug in recording fakes.
//
// Threads: every call comes on the main thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

#include "files/TLFile.h"
#include "foundation/Error.h"

// The popup's cancel, as the set downloader answers it.
class TLFileDownloadPopupDelegate {
public:
    virtual ~TLFileDownloadPopupDelegate() = default;
    virtual void fileTransferPopupControllerDidCancelByUser() {}
};

// The download progress popup, as the set downloader drives it. It stays valid until it has been
// told the end (`didFileTransferFinishedWithResult`).
class TLFileDownloadPopup {
public:
    virtual ~TLFileDownloadPopup() = default;
    virtual void setSavedPath(const QString&) {}
    // False: the transfer runs (the popup shows its Cancel button); true: it ended, whichever way.
    virtual void didFileTransferFinished(bool) {}
    // The end of the set with its result: no error, the set is whole (or the user chose to leave
    // files out); an error, it was cancelled or failed, and the popup must not say it succeeded.
    virtual void didFileTransferFinishedWithResult(const OptionalError&) { didFileTransferFinished(true); }
    virtual void didStartDownloadingNextFile() {}
    virtual void setEstimatedRemainingTime(double) {}
    virtual void didProgressDownloadingFileWithBytes(quint64) {}
    virtual void didFailWithError(const Error&) {}
    virtual void setIsReDownload(bool) {}
    // The user chose not to copy the current file: it counts as done in the progress.
    virtual void didSkipCurrentFile() {}
};

// The upload popup's questions and its cancel, as the upload answers them.
class TLFileUploadPopupDelegate {
public:
    virtual ~TLFileUploadPopupDelegate() = default;
    virtual void fileTransferPopupControllerDidCancelByUser() {}
    // {"BYTES_TRANSFER": bytes of the current file sent so far}, or empty without a current file.
    virtual QVariantMap transferFileInfo() { return {}; }
};

// The upload progress popup, as the upload drives it. It stays valid until it has been told the
// end (`didFileTransferFinishedWithResult`).
class TLFileUploadPopup {
public:
    virtual ~TLFileUploadPopup() = default;
    virtual void didStartDownloadingNextFile() {}
    // The end of the set with its result, as for the download popup.
    virtual void didFileTransferFinishedWithResult(const OptionalError&) {}
};

// What the user chose for a file whose name is taken in the destination.
enum class TLDuplicateChoice { Replace, NoCopy, KeepBoth, Skip, CancelAll };

struct TLDuplicateQuestion {
    QString fileName;      // the name that is taken
    QString keepBothName;  // the name the file gets under "keep both"
    int pendingCount = 1;  // duplicates still to come, this one included
};

class TLTransferServices {
public:
    virtual ~TLTransferServices() = default;
    // The download popup for these files into the named folder; null: no popup.
    virtual TLFileDownloadPopup* showFileDownloadPopup(const TLFileList&, const QString& /*targetFolder*/,
                                                       TLFileDownloadPopupDelegate*) {
        return nullptr;
    }
    // The upload popup for these files from the named folder; null: no popup.
    virtual TLFileUploadPopup* showFileUploadPopup(const TLFileList&, const QString& /*senderFolder*/,
                                                   TLFileUploadPopupDelegate*) {
        return nullptr;
    }
    // Lets the user choose a folder without blocking the event loop; `chosen` runs later on the
    // main thread with the folder's path, or an empty text when the user cancelled.
    virtual void chooseDestinationDirectory(std::function<void(const QString&)> chosen) { chosen({}); }
    // Asks what to do with a file whose name is taken, without blocking the event loop: `answer`
    // runs once on the main thread with the choice and whether it applies to every later duplicate
    // of the set. Without a window to ask, both files are kept.
    virtual void askDuplicateName(const TLDuplicateQuestion&,
                                  std::function<void(TLDuplicateChoice, bool /*applyToAll*/)> answer) {
        answer(TLDuplicateChoice::KeepBoth, false);
    }
    // The set ended while its question was open: the question goes without an answer.
    virtual void withdrawDuplicateQuestion() {}
    // A download that ended before its progress popup opened (a destination that cannot be used,
    // a name from the phone that is refused): the user is told why.
    virtual void showDownloadFailure(const Error&) {}
};
