#include "transfer/MTFileTransferProgressPopups.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include "files/FileUtil.h"
#include "files/TransferServices.h"
#include "foundation/VynDeskLogger.h"
#include "transfer/TransferPopupServices.h"
#include "widgets/ConfirmationPopups.h"

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 190;

QString text(const char* key, const char* fallback) {
    return MLPopupWindowController::localized(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

QString filledFormat(const QString& format, const QStringList& arguments) {
    return MLPopupWindowController::formatWithArguments(format, arguments);
}

}  // namespace

// ---- the bar ----

FileTransferProgressIndicator::FileTransferProgressIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("progressBar"));
}

void FileTransferProgressIndicator::setValue(double value) {
    value_ = value;
    update();
}

void FileTransferProgressIndicator::setMaximum(double maximum) {
    maximum_ = maximum;
    update();
}

double FileTransferProgressIndicator::fillWidth(double value, double maximum, double width) {
    if (!(maximum > 0) || !(value > 0)) {
        return 0;
    }
    const double fill = std::min(value / maximum, 1.0) * width;
    return fill >= 2 * width / 100 ? fill : 0;
}

void FileTransferProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF bar(0, height() - 6, width(), 6);
    QPainterPath track;
    track.addRoundedRect(bar, 4, 10, Qt::AbsoluteSize);
    painter.fillPath(track, QColor(205, 205, 205));
    const double fill = fillWidth(value_, maximum_, width());
    if (fill > 0) {
        QPainterPath done;
        done.addRoundedRect(QRectF(bar.x(), bar.y(), fill, bar.height()), 4, 10, Qt::AbsoluteSize);
        painter.fillPath(done, QColor(44, 163, 225));
    }
}

// ---- the popup ----

MTFileTransferProgressPopup::MTFileTransferProgressPopup(Direction direction)
    : MLPopupWindowController(kStyle), direction_(direction) {
    resize(kWidth, kHeight);
    setFixedSize(kWidth, kHeight);
    transferInformation_ = PopupControls::plainLabel(this, "transferInformationOutlet");
    transferInformation_->setGeometry(24, 20, kWidth - 48, 36);
    fileName_ = PopupControls::plainLabel(this, "fileNameOutlet");
    fileName_->setWordWrap(false);
    fileName_->setGeometry(24, 60, kWidth - 48, 20);
    progressBar_ = new FileTransferProgressIndicator(this);
    progressBar_->setGeometry(24, 84, kWidth - 100, 16);
    percentage_ = PopupControls::plainLabel(this, "percentageField");
    percentage_->setGeometry(kWidth - 70, 84, 46, 18);
    percentage_->setText(QStringLiteral("0%"));
    remainingItems_ = PopupControls::plainLabel(this, "remainingItems");
    remainingItems_->setWordWrap(false);
    remainingItems_->setGeometry(24, 106, kWidth - 48, 20);
    processingTime_ = PopupControls::plainLabel(this, "processingTimeOutlet");
    processingTime_->setGeometry(24, 128, kWidth - 48, 18);
    processingTime_->hide();
    cancelButton_ =
        PopupControls::gradientButton(this, text("W10_NESTGRID_CANCEL", "CANCEL"), "cancelButtonOutlet");
    cancelButton_->setGeometry(kWidth - 24 - 96, kHeight - 40, 96, 28);
    closeButton_ = PopupControls::closeIcon(this, "btnCloseButton");
    closeButton_->setGeometry(kWidth - 26, 6, 20, 20);
    connect(cancelButton_, &MTButton::clicked, this, &MTFileTransferProgressPopup::didClickCancelButton);
    connect(closeButton_, &MTButton::clicked, this, &MTFileTransferProgressPopup::didClickCloseButton);
    connect(this, &TLWindow::cancelOperation, this, [this] { cancelOperation(); });
    // Escape in another window of the application, or the phone window closing, cancels too.
    observers_.add(QStringLiteral("cancelOperation"), [self = QPointer(this)](const Notification&) {
        if (self) {
            self->cancelOperation();
        }
    });

    const QString device = TransferPopupServices::instance().deviceName();
    if (direction_ == Direction::Download) {
        setWindowTitle(text("PC_VYN_BODY_COPY_TO_PC", "Copy to PC"));
        transferInformation_->setText(
            text("TLK_PREPARING_TO_RECEIVE_FILES", "Preparing to receive files..."));
    } else {
        setWindowTitle(
            filledFormat(text("PC_VYN_BODY_COPY_TO_PS", "Copy to %s"), {QStringLiteral("Torvane Vyn")}));
        transferInformation_->setText(text("TLK_PREPARING_TO_SEND_FILES", "Preparing to send files..."));
        trigger_.setInterval(100);
        connect(&trigger_, &QTimer::timeout, this, &MTFileTransferProgressPopup::pollUploadProgress);
    }
    fileName_->setText(formatWithObjects(text("TLK_CONNECT_TO", "Connecting to %@..."), {device}));
}

MTFileTransferProgressPopup::~MTFileTransferProgressPopup() {
    if (isOpen_) {
        TransferPopupServices::instance().setIsTranferWorkingPopup(false);
        TransferPopupServices::instance().changeWindowCount(false);
    }
}

QString MTFileTransferProgressPopup::succeededText() {
    return text("TLK_POPUP_SUCCEEDED_FILE_TRANSFER", "File transfer succeeded.");
}

QString MTFileTransferProgressPopup::stoppedText() {
    return text("TLK_POPUP_FILE_TRANSFER_CANCELED",
                "The file transfer stopped before every item was copied.");
}

QString MTFileTransferProgressPopup::stopNoticeText(const OptionalError& error) {
    if (!error || error->description.isEmpty()) {
        return stoppedText();
    }
    return stoppedText() + QStringLiteral("\n\n") + error->description;
}

void MTFileTransferProgressPopup::windowDidLoad() {
    if (isPreparing_) {
        remainingItems_->hide();
    }
    isOpen_ = true;
    TransferPopupServices::instance().setIsTranferWorkingPopup(true);
    TransferPopupServices::instance().changeWindowCount(true);
    if (direction_ == Direction::Upload) {
        trigger_.start();
    }
    MLPopupWindowController::windowDidLoad();
}

void MTFileTransferProgressPopup::setTransferDelegate(QObject* delegate) {
    downloadDelegate_ = dynamic_cast<TLFileDownloadPopupDelegate*>(delegate);
    uploadDelegate_ = dynamic_cast<TLFileUploadPopupDelegate*>(delegate);
}

void MTFileTransferProgressPopup::setUploadDelegate(TLFileUploadPopupDelegate* delegate) {
    uploadDelegate_ = delegate;
}

void MTFileTransferProgressPopup::startConnectingPopup() {
    isPreparing_ = true;
}

void MTFileTransferProgressPopup::setIsConnecting(bool on) {
    isPreparing_ = on;
}

void MTFileTransferProgressPopup::startWithFiles(const QStringList& files, const QString& folder) {
    std::vector<Item> items;
    for (const QString& file : files) {
        const QFileInfo info(file);
        items.push_back({file, direction_ == Direction::Upload && info.isFile() ? double(info.size()) : 0.0});
    }
    enterProgressPhase(std::move(items), folder);
}

void MTFileTransferProgressPopup::startWithRecords(const TLFileList& files, const QString& folder) {
    std::vector<Item> items;
    for (const auto& file : files) {
        if (file) {
            items.push_back({file->fileName(), file->fileSize() > 0 ? double(file->fileSize()) : 0.0});
        }
    }
    enterProgressPhase(std::move(items), folder);
}

void MTFileTransferProgressPopup::enterProgressPhase(std::vector<Item> items, const QString& folder) {
    isPreparing_ = false;
    remainingItems_->show();
    items_ = std::move(items);
    folder_ = folder;
    currentIndex_ = -1;
    downloadedFileSize_ = 0;
    currentFileSize_ = 0;
    wholeFileSize_ = 0;
    for (const Item& item : items_) {
        wholeFileSize_ += item.size;
    }
    estimatedRemainingTime_ = -1;
    const int count = int(items_.size());
    const QString format = count < 2 ? text("PC_VYN_BODY_COPYING_PS_ITEM", "Copying %1$d item (%2$s)...")
                                     : text("PC_VYN_BODY_COPYING_PS_ITEMS", "Copying %1$d items (%2$s)...");
    transferInformation_->setText(
        filledFormat(format, {QString::number(count), FileUtil::stringFromByteCount(wholeFileSize_)}));
    const QString device = TransferPopupServices::instance().deviceName();
    remainingItems_->setText(direction_ == Direction::Download
                                 ? QStringLiteral("%1 > %2").arg(device, folder_)
                                 : QStringLiteral("%1 > %2").arg(folder_, device));
    progressBar_->setMaximum(1);
    progressBar_->setValue(0);
    percentage_->setText(QStringLiteral("0%"));
}

void MTFileTransferProgressPopup::showCurrentName() {
    if (currentIndex_ >= 0 && currentIndex_ < qint64(items_.size())) {
        fileName_->setText(items_[size_t(currentIndex_)].name.section(QLatin1Char('/'), -1));
    }
}

void MTFileTransferProgressPopup::didStartDownloadingNextFile() {
    remainingItems_->show();
    if (!isReDownload_ && currentIndex_ + 1 < qint64(items_.size())) {
        ++currentIndex_;
    }
    showCurrentName();
    currentFileSize_ = 0;
}

void MTFileTransferProgressPopup::didProgressDownloadingFileWithBytes(quint64 bytes) {
    downloadedFileSize_ = downloadedFileSize_ - currentFileSize_ + double(bytes);
    currentFileSize_ = double(bytes);
    showProgress();
}

void MTFileTransferProgressPopup::showProgress() {
    // A set of empty files only has nothing to divide: it shows as whole once it has started.
    const double p = wholeFileSize_ > 0 ? std::min(downloadedFileSize_ / wholeFileSize_, 1.0)
                                        : (currentIndex_ >= 0 ? 1.0 : 0.0);
    progressBar_->setValue(p);
    percentage_->setText(QString::asprintf("%.0f%%", p * 100));
    TransferPopupServices::instance().setFileTransferStatus(direction_ == Direction::Upload, p * 100);
}

void MTFileTransferProgressPopup::setEstimatedRemainingTime(double seconds) {
    if (seconds < 0 || seconds == estimatedRemainingTime_) {
        return;
    }
    estimatedRemainingTime_ = seconds;
    processingTime_->setText(FileUtil::remainTimeText(seconds));
}

void MTFileTransferProgressPopup::didSkipCurrentFile() {
    if (currentIndex_ < 0 || currentIndex_ >= qint64(items_.size())) {
        return;
    }
    // The skipped file counts as done, so the bar still reaches its end.
    const double size = items_[size_t(currentIndex_)].size;
    downloadedFileSize_ = downloadedFileSize_ - currentFileSize_ + size;
    currentFileSize_ = size;
    showProgress();
    showRemainingItems();
}

void MTFileTransferProgressPopup::showRemainingItems() {
    const qint64 left = std::max<qint64>(0, qint64(items_.size()) - 1 - currentIndex_);
    remainingItems_->setText(
        filledFormat(text("TLK_PROGRESS_REMAIN_ITEM", "%@ items left (%@)"),
                     {QString::number(left),
                      FileUtil::stringFromByteCount(std::max(0.0, wholeFileSize_ - downloadedFileSize_))}));
}

void MTFileTransferProgressPopup::didFileTransferFinished(bool finished) {
    cancelButton_->setVisible(!finished);
}

void MTFileTransferProgressPopup::didFileTransferFinishedWithResult(const OptionalError& result) {
    ending_ = true;
    cancelButton_->hide();
    trigger_.stop();
    const bool byUser = isCancelled_;
    isCancelled_ = false;
    if (!TransferPopupServices::instance().fileTransferDataStatusLock()) {
        TransferPopupServices::instance().setFileTransferStatus(direction_ == Direction::Upload, -1);
    }
    if (!result) {
        transferInformation_->setText(succeededText());
        if (direction_ == Direction::Download && !savedPath_.isEmpty()) {
            TransferPopupServices::instance().showCompletionNotice(succeededText(), savedPath_);
        }
    } else {
        VYN_LOG("%s: the transfer ended with %s (%d): %s", qPrintable(popupClassName()),
                qPrintable(result->domain), result->code, qPrintable(result->description));
        transferInformation_->setText(stoppedText());
        if (!byUser) {
            showStopNotice(result);
        }
    }
    downloadDelegate_ = nullptr;
    uploadDelegate_ = nullptr;
    closePopup();
}

void MTFileTransferProgressPopup::didFailWithError(const OptionalError& error) {
    ending_ = true;
    transferInformation_->setText(stoppedText());
    if (!isCancelled_) {
        showStopNotice(error);
    }
    closePopup();
}

void MTFileTransferProgressPopup::showStopNotice(const OptionalError& error) {
    if (stopNoticeShown_) {
        return;
    }
    stopNoticeShown_ = true;
    NotificationCenter::defaultCenter().post(PopupNotification::ShowFileTransferStopPopup, {},
                                             {{QStringLiteral("MESSAGE"), stopNoticeText(error)}});
}

void MTFileTransferProgressPopup::tellDelegateCancel() {
    if (direction_ == Direction::Download && downloadDelegate_) {
        downloadDelegate_->fileTransferPopupControllerDidCancelByUser();
    } else if (direction_ == Direction::Upload && uploadDelegate_) {
        uploadDelegate_->fileTransferPopupControllerDidCancelByUser();
    }
}

void MTFileTransferProgressPopup::didClickCancelButton() {
    if (ending_ || isCancelled_) {
        return;
    }
    isCancelled_ = true;
    const bool answered = direction_ == Direction::Download ? downloadDelegate_ != nullptr : false;
    QPointer<MTFileTransferProgressPopup> self(this);
    tellDelegateCancel();
    // Without a delegate that ends the set (the connecting phase), the popup goes at once; the
    // controller reads the flag when the file list arrives. The upload popup always goes.
    if (self && !answered && !self->isClosed()) {
        self->closePopup();
    }
}

void MTFileTransferProgressPopup::didClickCloseButton() {
    if (direction_ == Direction::Upload) {
        didClickCancelButton();
        return;
    }
    // The download goes on without its popup.
    closePopup();
}

void MTFileTransferProgressPopup::cancelOperation() {
    if (ending_ || isCancelled_ || isClosed()) {
        return;
    }
    if (direction_ == Direction::Upload) {
        // The popup stays until the upload ends.
        isCancelled_ = true;
        tellDelegateCancel();
        return;
    }
    didClickCancelButton();
}

void MTFileTransferProgressPopup::closeEvent(QCloseEvent* event) {
    // The window closed by the window manager: a cancel, as the Cancel button.
    if (!isClosed() && !ending_ && !isCancelled_) {
        isCancelled_ = true;
        tellDelegateCancel();
    }
    MLPopupWindowController::closeEvent(event);
}

void MTFileTransferProgressPopup::pollUploadProgress() {
    const QVariantMap info = uploadDelegate_ ? uploadDelegate_->transferFileInfo() : QVariantMap();
    if (info.isEmpty()) {
        return;
    }
    didProgressDownloadingFileWithBytes(info.value(QStringLiteral("BYTES_TRANSFER")).toULongLong());
}

void MTFileTransferProgressPopup::closePopup() {
    if (isClosed()) {
        return;
    }
    trigger_.stop();
    observers_.clear();
    if (isOpen_) {
        isOpen_ = false;
        TransferPopupServices::instance().setIsTranferWorkingPopup(false);
        TransferPopupServices::instance().changeWindowCount(false);
    }
    downloadDelegate_ = nullptr;
    uploadDelegate_ = nullptr;
    MLPopupWindowController::closePopup();
}

// ---- the links ----

void MTFileDownloadPopupLink::setSavedPath(const QString& path) {
    if (popup_) {
        popup_->setSavedPath(path);
    }
}

void MTFileDownloadPopupLink::didFileTransferFinished(bool finished) {
    if (finished) {
        didFileTransferFinishedWithResult(std::nullopt);
    } else if (popup_) {
        popup_->didFileTransferFinished(false);
    }
}

void MTFileDownloadPopupLink::didFileTransferFinishedWithResult(const OptionalError& result) {
    if (popup_ && !popup_->isClosed()) {
        popup_->didFileTransferFinishedWithResult(result);
    }
    delete this;
}

void MTFileDownloadPopupLink::didStartDownloadingNextFile() {
    if (popup_) {
        popup_->didStartDownloadingNextFile();
    }
}

void MTFileDownloadPopupLink::setEstimatedRemainingTime(double seconds) {
    if (popup_) {
        popup_->setEstimatedRemainingTime(seconds);
    }
}

void MTFileDownloadPopupLink::didProgressDownloadingFileWithBytes(quint64 bytes) {
    if (popup_) {
        popup_->didProgressDownloadingFileWithBytes(bytes);
    }
}

void MTFileDownloadPopupLink::didFailWithError(const Error& error) {
    if (popup_ && !popup_->isClosed()) {
        popup_->didFailWithError(error);
    }
}

void MTFileDownloadPopupLink::setIsReDownload(bool on) {
    if (popup_) {
        popup_->setIsReDownload(on);
    }
}

void MTFileDownloadPopupLink::didSkipCurrentFile() {
    if (popup_) {
        popup_->didSkipCurrentFile();
    }
}

void MTFileUploadPopupLink::didStartDownloadingNextFile() {
    if (popup_) {
        popup_->didStartDownloadingNextFile();
    }
}

void MTFileUploadPopupLink::didFileTransferFinishedWithResult(const OptionalError& result) {
    if (popup_ && !popup_->isClosed()) {
        popup_->didFileTransferFinishedWithResult(result);
    }
    delete this;
}

// ---- showing them ----

namespace {

QStringList namesOf(const TLFileList& files) {
    QStringList names;
    for (const auto& file : files) {
        if (file) {
            names << file->fileName();
        }
    }
    return names;
}

}  // namespace

TLFileDownloadPopup* showFileDownloadProgressPopup(MLPopupManager& manager, const TLFileList& files,
                                                   const QString& folder,
                                                   TLFileDownloadPopupDelegate* delegate) {
    auto* popup = qobject_cast<MTFileTransferProgressPopup*>(
        manager.showFileDownloadPopupWithFilesTargetFolderDelegate(namesOf(files), folder, nullptr));
    if (!popup || popup->isClosed()) {
        return nullptr;
    }
    popup->setDownloadDelegate(delegate);
    popup->startWithRecords(files, folder);
    return new MTFileDownloadPopupLink(popup);
}

TLFileUploadPopup* showFileUploadProgressPopup(MLPopupManager& manager, const TLFileList& files,
                                               const QString& folder, TLFileUploadPopupDelegate* delegate) {
    auto* popup = qobject_cast<MTFileTransferProgressPopup*>(
        manager.showFileUploadPopupWithFilesSenderFolderDelegate(namesOf(files), folder, nullptr));
    if (!popup || popup->isClosed()) {
        return nullptr;
    }
    popup->setUploadDelegate(delegate);
    popup->startWithRecords(files, folder);
    return new MTFileUploadPopupLink(popup);
}
