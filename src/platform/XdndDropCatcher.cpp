#include "platform/XdndDropCatcher.h"

#include <QCursor>
#include <QDropEvent>
#include <QMimeData>
#include <utility>

#include "platform/XdndDragFiles.h"

namespace {

// Large enough to hold the pointer and its one-pixel move, small enough to go unnoticed at the
// edge (nothing draws into it).
constexpr int kSide = 16;
// A source answers the release at once (a drop or a leave); only one that is gone says nothing.
constexpr int kDropWaitMs = 10000;

}  // namespace

XdndDropCatcher::XdndDropCatcher() {
    setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
             Qt::X11BypassWindowManagerHint);
    resize(kSide, kSide);
    giveUp_.setSingleShot(true);
    giveUp_.setInterval(kDropWaitMs);
    connect(&giveUp_, &QTimer::timeout, this, [this] { finish({}); });
}

XdndDropCatcher::~XdndDropCatcher() {
    finish({});
}

void XdndDropCatcher::showAt(QPoint at, QPoint inward) {
    files_.clear();
    dragOver_ = false;
    ended_.reset();
    setPosition(at - QPoint(kSide / 2, kSide / 2));
    nudgeTo_ = at + inward;
    nudgePending_ = true;
    show();
    raise();
    if (isExposed()) {
        nudgePending_ = false;
        QCursor::setPos(nudgeTo_);
    }
}

void XdndDropCatcher::hideCatcher() {
    nudgePending_ = false;
    hide();
    files_.clear();
    dragOver_ = false;
    ended_.reset();
    finish({});
}

void XdndDropCatcher::whenDragEnds(std::function<void(const QStringList&)> done) {
    finish({});
    done_ = std::move(done);
    if (ended_) {
        // The drop (or the leave) came first: the release reaches the drag's source and us on
        // separate roads.
        finish(*std::exchange(ended_, std::nullopt));
        return;
    }
    if (!dragOver_) {
        finish({});
        return;
    }
    giveUp_.start();
}

void XdndDropCatcher::finish(const QStringList& files) {
    giveUp_.stop();
    if (auto done = std::exchange(done_, nullptr)) {
        done(files);
    }
}

void XdndDropCatcher::dragEnded(const QStringList& files) {
    if (done_) {
        finish(files);
    } else {
        ended_ = files;
    }
}

void XdndDropCatcher::exposeEvent(QExposeEvent* event) {
    QWindow::exposeEvent(event);
    if (isExposed() && nudgePending_) {
        nudgePending_ = false;
        QCursor::setPos(nudgeTo_);
    }
}

bool XdndDropCatcher::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (event->type() == QEvent::DragEnter) {
                ended_.reset();
                files_ = XdndDragFiles::localFilesOfUriList(
                    drag->mimeData()->data(QStringLiteral("text/uri-list")));
                dragOver_ = true;
            }
            // Only ever a copy: a move taken here would have the source delete its files.
            if (!files_.isEmpty() && (drag->possibleActions() & Qt::CopyAction)) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            files_.clear();
            dragOver_ = false;
            dragEnded({});
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = files_;
            files_.clear();
            dragOver_ = false;
            if (!files.isEmpty() && (drop->possibleActions() & Qt::CopyAction)) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                dragEnded(files);
            } else {
                drop->ignore();
                dragEnded({});
            }
            return true;
        }
        default:
            return QWindow::event(event);
    }
}
