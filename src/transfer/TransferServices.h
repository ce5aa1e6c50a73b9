// What the transfers need of the windows above them, as narrow interfaces with empty defaults:
// the download progress popup and the folder chooser. The application provides them when it is
// composed; tests plug in recording fakes.
//
// Threads: every call comes on the main thread.
#pragma once

#include <QString>
#include <functional>

#include "foundation/Error.h"
#include "transfer/TLFile.h"

// The popup's cancel, as the set downloader answers it.
class TLFileDownloadPopupDelegate {
public:
    virtual ~TLFileDownloadPopupDelegate() = default;
    virtual void fileTransferPopupControllerDidCancelByUser() {}
};

// The download progress popup, as the set downloader drives it. It stays valid until it has been
// told `didFileTransferFinished(true)`.
class TLFileDownloadPopup {
public:
    virtual ~TLFileDownloadPopup() = default;
    virtual void setSavedPath(const QString&) {}
    // False: the transfer runs (the popup shows its Cancel button); true: it ended, whichever way.
    virtual void didFileTransferFinished(bool) {}
    virtual void didStartDownloadingNextFile() {}
    virtual void setEstimatedRemainingTime(double) {}
    virtual void didProgressDownloadingFileWithBytes(quint64) {}
    virtual void didFailWithError(const Error&) {}
    virtual void setIsReDownload(bool) {}
};

class TLTransferServices {
public:
    virtual ~TLTransferServices() = default;
    // The download popup for these files into the named folder; null: no popup.
    virtual TLFileDownloadPopup* showFileDownloadPopup(const TLFileList&, const QString& /*targetFolder*/,
                                                       TLFileDownloadPopupDelegate*) {
        return nullptr;
    }
    // Lets the user choose a folder without blocking the event loop; `chosen` runs later on the
    // main thread with the folder's path, or an empty text when the user cancelled.
    virtual void chooseDestinationDirectory(std::function<void(const QString&)> chosen) { chosen({}); }
};
