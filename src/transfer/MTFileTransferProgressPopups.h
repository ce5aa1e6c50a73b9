// The progress popups of a transfer: `MTFileTransferDownloadPopupController` (phone to desktop,
// "Copy to PC") and `MTFileTransferUploadPopupController` (desktop to phone), with their flat
// progress bar `FileTransferProgressIndicator`. Each opens in a connecting phase, shows the
// item count, total size, current file, progress and percentage while the set runs, and closes
// at the set's end. The end carries the set's result: only a set that ended without an error
// says it succeeded; a cancelled or failed one says it stopped (and, unless the user cancelled
// it here, raises the transfer-stop notice, which says why).
//
// Cancel paths (download): Cancel and Escape ("cancelOperation") set `isCancelled` and tell the
// delegate, which ends the set (the popup closes with that end); with no delegate (the
// connecting phase) the popup closes at once and the flag stays for the controller. Closing the
// window tells the delegate the same way. The popup's own close button only hides the progress:
// the transfer goes on. Upload: Cancel and the close button tell the delegate and close; Escape
// tells the delegate and the popup stays until the upload ends.
//
// Shown through the popup manager (window style 18), never with a loop of their own. The links
// (`MTFileDownloadPopupLink`, `MTFileUploadPopupLink`) are what the transfers hold: they stay valid
// until told the end, whether or not the user closed the window before.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "files/TransferServices.h"
#include "foundation/NotificationCenter.h"
#include "widgets/MLPopupManager.h"
#include "widgets/MTButton.h"

// A flat rounded bar, 6 points high at the bottom of the view: a grey track and a blue fill that
// is drawn only from 2 percent of the width on.
class FileTransferProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit FileTransferProgressIndicator(QWidget* parent = nullptr);
    double value() const { return value_; }
    void setValue(double value);
    double maximum() const { return maximum_; }
    void setMaximum(double maximum);
    // The fill's width for a value in a view of `width`; 0 below the 2-percent threshold.
    static double fillWidth(double value, double maximum, double width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0;
    double maximum_ = 1;
};

class MTFileTransferProgressPopup : public MLPopupWindowController, public MLFileTransferPopup {
    Q_OBJECT
public:
    enum class Direction { Download, Upload };
    struct Item {
        QString name;
        double size = 0;
    };
    static constexpr int kStyle = 18;

    ~MTFileTransferProgressPopup() override;

    Direction direction() const { return direction_; }
    QLabel* transferInformation() const { return transferInformation_; }
    QLabel* fileName() const { return fileName_; }
    QLabel* remainingItems() const { return remainingItems_; }
    QLabel* processingTime() const { return processingTime_; }
    QLabel* percentageField() const { return percentage_; }
    FileTransferProgressIndicator* progressBar() const { return progressBar_; }
    MTButton* cancelButton() const { return cancelButton_; }
    MTButton* closeButton() const { return closeButton_; }

    bool isOpen() const { return isOpen_; }
    bool isPreparing() const { return isPreparing_; }
    bool isCancelled() const { return isCancelled_; }
    void setIsCancelled(bool on) { isCancelled_ = on; }
    qint64 currentIndex() const { return currentIndex_; }
    double wholeFileSize() const { return wholeFileSize_; }
    double downloadedFileSize() const { return downloadedFileSize_; }
    double estimatedRemainingTime() const { return estimatedRemainingTime_; }
    const std::vector<Item>& items() const { return items_; }
    void setSavedPath(const QString& path) { savedPath_ = path; }
    QString savedPath() const { return savedPath_; }

    // ---- MLFileTransferPopup (the popup manager) ----
    void setTransferDelegate(QObject* delegate) override;
    void startConnectingPopup() override;
    void setIsConnecting(bool on) override;
    bool isConnecting() const override { return isPreparing_; }
    // The progress phase with names only (sizes read from the disk for an upload).
    void startWithFiles(const QStringList& files, const QString& folder) override;

    // ---- the transfer ----
    void setDownloadDelegate(TLFileDownloadPopupDelegate* delegate) { downloadDelegate_ = delegate; }
    void setUploadDelegate(TLFileUploadPopupDelegate* delegate);
    // The progress phase with the set's records.
    void startWithRecords(const TLFileList& files, const QString& folder);
    void didStartDownloadingNextFile();
    void didProgressDownloadingFileWithBytes(quint64 bytes);
    void setEstimatedRemainingTime(double seconds);
    void didSkipCurrentFile();
    void setIsReDownload(bool on) { isReDownload_ = on; }
    // False: the set runs (Cancel shown).
    void didFileTransferFinished(bool finished);
    // The set's end: succeeded only without an error; the popup closes.
    void didFileTransferFinishedWithResult(const OptionalError& result);
    // A file of the set failed: the stop notice, then the popup closes.
    void didFailWithError(const OptionalError& error = std::nullopt);

    // ---- the user's actions ----
    void didClickCancelButton();
    void didClickCloseButton();
    void cancelOperation();

    void closePopup() override;

    // The texts, as the user sees them.
    static QString succeededText();
    static QString stoppedText();
    // The stop notice's text for a set that ended with `error`: what happened, then why.
    static QString stopNoticeText(const OptionalError& error);

protected:
    explicit MTFileTransferProgressPopup(Direction direction);
    void windowDidLoad() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void enterProgressPhase(std::vector<Item> items, const QString& folder);
    void showCurrentName();
    void showProgress();
    void showRemainingItems();
    void tellDelegateCancel();
    void pollUploadProgress();
    void showStopNotice(const OptionalError& error);

    const Direction direction_;
    QLabel* transferInformation_;
    QLabel* fileName_;
    QLabel* remainingItems_;
    QLabel* processingTime_;
    QLabel* percentage_;
    FileTransferProgressIndicator* progressBar_;
    MTButton* cancelButton_;
    MTButton* closeButton_;
    QTimer trigger_;  // the upload's progress source

    std::vector<Item> items_;
    qint64 currentIndex_ = -1;
    QString folder_;
    QString savedPath_;
    double wholeFileSize_ = 0;
    double downloadedFileSize_ = 0;
    double currentFileSize_ = 0;
    double estimatedRemainingTime_ = -1;
    bool isOpen_ = false;
    bool isPreparing_ = false;
    bool isReDownload_ = false;
    bool isCancelled_ = false;
    bool ending_ = false;
    bool stopNoticeShown_ = false;
    TLFileDownloadPopupDelegate* downloadDelegate_ = nullptr;
    TLFileUploadPopupDelegate* uploadDelegate_ = nullptr;
    NotificationObserverSet observers_;
};

class MTFileTransferDownloadPopupController : public MTFileTransferProgressPopup {
    Q_OBJECT
public:
    MTFileTransferDownloadPopupController() : MTFileTransferProgressPopup(Direction::Download) {}
};

class MTFileTransferUploadPopupController : public MTFileTransferProgressPopup {
    Q_OBJECT
public:
    MTFileTransferUploadPopupController() : MTFileTransferProgressPopup(Direction::Upload) {}
};

// What a set downloader holds: forwards to the popup while its window lives, and frees itself
// once told the end.
class MTFileDownloadPopupLink : public TLFileDownloadPopup {
public:
    explicit MTFileDownloadPopupLink(MTFileTransferProgressPopup* popup) : popup_(popup) {}
    MTFileTransferProgressPopup* popup() const { return popup_; }

    void setSavedPath(const QString& path) override;
    void didFileTransferFinished(bool finished) override;
    void didFileTransferFinishedWithResult(const OptionalError& result) override;
    void didStartDownloadingNextFile() override;
    void setEstimatedRemainingTime(double seconds) override;
    void didProgressDownloadingFileWithBytes(quint64 bytes) override;
    void didFailWithError(const Error& error) override;
    void setIsReDownload(bool on) override;
    void didSkipCurrentFile() override;

private:
    QPointer<MTFileTransferProgressPopup> popup_;
};

class MTFileUploadPopupLink : public TLFileUploadPopup {
public:
    explicit MTFileUploadPopupLink(MTFileTransferProgressPopup* popup) : popup_(popup) {}
    MTFileTransferProgressPopup* popup() const { return popup_; }

    void didStartDownloadingNextFile() override;
    void didFileTransferFinishedWithResult(const OptionalError& result) override;

private:
    QPointer<MTFileTransferProgressPopup> popup_;
};

// Shows the download popup for a set through the popup manager (reusing its connecting phase)
// and answers the link the set drives; null when the popup cannot be made.
TLFileDownloadPopup* showFileDownloadProgressPopup(MLPopupManager& manager, const TLFileList& files,
                                                   const QString& folder,
                                                   TLFileDownloadPopupDelegate* delegate);
TLFileUploadPopup* showFileUploadProgressPopup(MLPopupManager& manager, const TLFileList& files,
                                               const QString& folder, TLFileUploadPopupDelegate* delegate);

// Registers the transfer popups (progress, duplicate-name, notices) with the popup manager.
void registerTransferPopupClasses();
