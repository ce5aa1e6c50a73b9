#include "transfer/DragDropView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/Localized.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"

namespace {

// The first phone application that resumes its input by itself after a drop.
const QString kUIBCResumeVersion = QStringLiteral("1.3.00.25");

}  // namespace

QStringList draggedFilePaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

// ---- DragDropView ----

DragDropView::DragDropView(DragDropServices* services, QObject* parent)
    : QObject(parent), services_(services) {
    observers_.add(QStringLiteral("Start_UIBC_Again"), [this](const Notification&) { startUIBCAfterDnD(); });
}

DragDropView::~DragDropView() {
    if (view_) {
        view_->removeEventFilter(this);
    }
    if (busyAlert_) {
        busyAlert_->deleteLater();
    }
}

void DragDropView::attachTo(QWidget* view) {
    if (view_) {
        view_->removeEventFilter(this);
    }
    view_ = view;
    isDragging_ = false;
    lastLocation_ = {};
    if (view_) {
        view_->setAcceptDrops(true);
        view_->installEventFilter(this);
    }
}

bool DragDropView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_ || !services_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::DragEnter:
            draggingEntered(event);
            return true;
        case QEvent::DragMove:
            draggingUpdated(event);
            return true;
        case QEvent::DragLeave:
            draggingExited();
            return true;
        case QEvent::Drop:
            concludeDragOperation(event);
            return true;
        default:
            return false;
    }
}

QPointF DragDropView::getDraggedLocationRatio(const QPointF& viewPoint) const {
    if (!view_ || view_->width() <= 0 || view_->height() <= 0) {
        return {};
    }
    // Qt counts y from the top, as the phone does.
    return {viewPoint.x() / view_->width(), viewPoint.y() / view_->height()};
}

void DragDropView::draggingEntered(QEvent* event) {
    auto* drag = static_cast<QDragEnterEvent*>(event);
    if (draggedFilePaths(drag->mimeData()).isEmpty()) {
        drag->ignore();
        return;
    }
    announced_ = true;
    lastLocation_ = drag->position();
    newLogic_ = isSupportNewDnDLogic();
    VYN_LOG(newLogic_ ? "[DnD] New logic is supported." : "[DnD] New logic is NOT supported.");
    isDragging_ = true;
    services_->sendDragEnterMessage();
    if (newLogic_ && !services_->transferingFile()) {
        // The phone starts showing the drag at its pointer; the files follow at the drop.
        services_->mouseLeftDown(services_->lastMousePointRatio());
    }
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
}

void DragDropView::draggingUpdated(QEvent* event) {
    auto* drag = static_cast<QDragMoveEvent*>(event);
    lastLocation_ = drag->position();
    const QPointF ratio = getDraggedLocationRatio(lastLocation_);
    if (!newLogic_) {
        services_->mouseMove(ratio);
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return;
    }
    services_->moveFileDrag(ratio);
    if (services_->phoneCursorType() == kNoDropCursor) {
        drag->setDropAction(Qt::IgnoreAction);
        drag->ignore();
        return;
    }
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
}

void DragDropView::draggingExited() {
    isDragging_ = false;
    announced_ = false;
    if (newLogic_) {
        services_->sendDragPullMessage();
    }
}

void DragDropView::concludeDragOperation(QEvent* event) {
    auto* drop = static_cast<QDropEvent*>(event);
    const int cursor = services_->phoneCursorType();
    VYN_LOG("[DnD] Drop at (%.0f, %.0f)", drop->position().x(), drop->position().y());
    if (cursor == kNoDropCursor) {
        VYN_LOG("Current Cursor NO_DROP %d", cursor);
    } else {
        VYN_LOG("Current Cursor %d", cursor);
    }
    if (!isSupportUIBC_Resume()) {
        isDragging_ = false;
    }
    // The drop point against the window, not the view.
    QPointF ratio;
    if (QWidget* window = view_ ? view_->window() : nullptr;
        window && window->width() > 0 && window->height() > 0) {
        const QPointF inWindow = view_->mapTo(window, drop->position());
        ratio = {inWindow.x() / window->width(), inWindow.y() / window->height()};
    }
    const QStringList paths = draggedFilePaths(drop->mimeData());
    if (!newLogic_) {
        VYN_LOG("[DnD] New D&D Not Supported...");
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (services_->sideBySideEnable()) {
        services_->showSidebysideTransferFilePopup();
        return;
    }
    const bool upload = services_->transferingFile();
    const bool download = services_->transferingFileDownload();
    if (!upload && !download) {
        // Both logics offer the files here, at the drop, and never earlier.
        services_->sendFileToPTL(paths, 1, -1);
        services_->moveFileDrop(ratio);
        return;
    }
    if (services_->isInteruptPopup()) {
        return;
    }
    VYN_LOG("Ongoing file transfer.. PC->VXH = %d VXH->PC = %d and isInteruptPopup %d", int(upload),
            int(download), 0);
    isDragging_ = false;
    showAlreadyFileTransferPopup();
}

void DragDropView::showAlreadyFileTransferPopup() {
    announced_ = false;
    if (busyAlert_) {
        return;
    }
    auto* alert = new QMessageBox(view_ ? view_->window() : nullptr);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowTitle(localized(QStringLiteral("PC_VYN_BODY_COULDN’T_TRANSFER_SOME_ITEMS"),
                                    QStringLiteral("Couldn't transfer some items")));
    alert->setInformativeText(
        localized(QStringLiteral("PC_VYN_BODY_WAIT_FOR_YOUR_CURRENT_TRANSFER_TO_FINISH_THEN_TRY_AGAIN"),
                  QStringLiteral("Wait for your current transfer to finish, then try again.")));
    alert->setStandardButtons(QMessageBox::NoButton);
    alert->addButton(localized(QStringLiteral("WINTRA_OOBE_OK"), QStringLiteral("OK")),
                     QMessageBox::AcceptRole);
    alert->setWindowModality(Qt::ApplicationModal);
    QObject::connect(alert, &QMessageBox::finished, alert, [] { VYN_LOG("[Modal] OK button clicked"); });
    busyAlert_ = alert;
    // Shown a moment later, so that the drag session ends first; `open` runs no loop of its own.
    QTimer::singleShot(100, alert, [alert] { alert->open(); });
}

bool DragDropView::isSupportNewDnDLogic() {
    return Settings::standardUserDefaults().boolForKey(QStringLiteral("DnDSupport"));
}

std::optional<int> DragDropView::compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        bool okLeft = true;
        bool okRight = true;
        const qint64 l = i < left.size() ? left[i].toLongLong(&okLeft) : 0;
        const qint64 r = i < right.size() ? right[i].toLongLong(&okRight) : 0;
        if (!okLeft || !okRight) {
            return std::nullopt;
        }
        if (l != r) {
            return l < r ? -1 : 1;
        }
    }
    return 0;
}

bool DragDropView::isSupportUIBC_Resume() {
    const QString version =
        Settings::standardUserDefaults().value(QStringLiteral("apkVersion")).toString().trimmed();
    if (version.isEmpty()) {
        VYN_LOG("[DnD] apkVersion not found");
        return false;
    }
    const std::optional<int> order = compareVersions(version, kUIBCResumeVersion);
    if (!order) {
        VYN_LOG("[DnD] apkVersion is not a version: %s", qPrintable(version));
        return false;
    }
    if (*order >= 0) {
        VYN_LOG("[DnD] This version will support UIBC_RESUME Request");
    }
    return *order >= 0;
}

// ---- DragDropDashBoardView ----

DragDropDashBoardView::DragDropDashBoardView(DragDropServices* services, QWidget* parent)
    : QWidget(parent), services_(services), label_(new QLabel(this)) {
    setObjectName(QStringLiteral("DragDropDashBoardView"));
    setAcceptDrops(true);
    label_->setAlignment(Qt::AlignCenter);
    label_->setTextFormat(Qt::PlainText);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(label_);
    setLook(false);
}

QColor DragDropDashBoardView::fillColor() const {
    return inside_ ? QColor(178, 216, 237) : QColor(197, 225, 240);
}

QString DragDropDashBoardView::text() const {
    return label_->text();
}

void DragDropDashBoardView::setLook(bool inside) {
    inside_ = inside;
    label_->setText(inside ? localized(QStringLiteral("TLK_DROP_FILE_HERE"), QStringLiteral("Drop file here"))
                           : localized(QStringLiteral("TLK_DRAG_N_DROP_FILE_HERE"),
                                       QStringLiteral("Drag and drop file here")));
    setCursor(inside ? Qt::DragCopyCursor : Qt::ArrowCursor);
    update();
}

void DragDropDashBoardView::dragEnterEvent(QDragEnterEvent* event) {
    if (draggedFilePaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    setLook(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DragDropDashBoardView::dragLeaveEvent(QDragLeaveEvent*) {
    setLook(false);
}

void DragDropDashBoardView::dropEvent(QDropEvent* event) {
    setLook(false);
    const QStringList paths = draggedFilePaths(event->mimeData());
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!services_ || paths.isEmpty()) {
        return;
    }
    // Only an upload keeps the dashboard from sending: a running download does not.
    if (!services_->transferingFile()) {
        services_->sendFileToDashBoard(paths);
    } else if (!services_->isInteruptPopup()) {
        services_->showFileTransferInterruptedPopup();
    }
}

void DragDropDashBoardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), fillColor());
}
