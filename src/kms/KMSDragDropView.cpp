#include "kms/KMSDragDropView.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

#include "foundation/VynDeskLogger.h"
#include "platform/XdsDragSource.h"

namespace {

// A plain file glyph under the pointer while the phone's files are dragged.
QImage fileImage() {
    QImage image(46, 46, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(8, 4, 30, 38), 3, 3);
    p.drawLine(QPointF(14, 16), QPointF(32, 16));
    p.drawLine(QPointF(14, 24), QPointF(32, 24));
    p.drawLine(QPointF(14, 32), QPointF(26, 32));
    return image;
}

// The drag loop's answer and the target's answer come in either order; the caller hears once
// both are in.
struct Outcome {
    std::optional<bool> dropped;
    std::optional<QString> folder;
    KMSDragDropView::Done done;
    void finishIfComplete() {
        if (dropped && folder && done) {
            auto call = std::move(done);
            done = nullptr;
            call(*folder, *dropped || !folder->isEmpty());
        }
    }
};

}  // namespace

KMSDragDropView::KMSDragDropView(QObject* parent) : QObject(parent) {}

KMSDragDropView::~KMSDragDropView() = default;

void KMSDragDropView::startDrag(int fileCount, Done done) {
    bFileNumber_ = QString::number(fileCount);
    bDraggingStart_ = true;
    QPointer<KMSDragDropView> self(this);
    QTimer::singleShot(0, this, [this, self, done = std::move(done)]() mutable {
        VYN_LOG("actual dragging");
        auto outcome = std::make_shared<Outcome>();
        outcome->done = [self, done = std::move(done)](const QString& folder, bool dropped) {
            if (self) {
                self->bDraggingStart_ = false;
            }
            VYN_LOG("dragImage droped");
            done(folder, dropped);
        };
        const bool accepted = XdsDragSource::exec(
            this, fileImage(), QPoint(23, 23), QStringLiteral("Torvane Vyn"),
            [outcome](const std::optional<QUrl>& uri) {
                outcome->folder =
                    uri && uri->isLocalFile() ? QFileInfo(uri->toLocalFile()).absolutePath() : QString();
                outcome->finishIfComplete();
            });
        outcome->dropped = accepted;
        outcome->finishIfComplete();
    });
}
