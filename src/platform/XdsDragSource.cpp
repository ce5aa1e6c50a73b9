#include "platform/XdsDragSource.h"

#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr const char* kXdsType = "XdndDirectSave0";

Display* display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The window that owns the drag's selection: the target reads and writes the XDS property there.
Window selectionOwner(Display* d) {
    return XGetSelectionOwner(d, XInternAtom(d, "XdndSelection", False));
}

class XdsMimeData : public QMimeData {
public:
    XdsMimeData(QString fileName, XdsDragSource::Done done)
        : fileName_(std::move(fileName)), done_(std::move(done)) {}
    // The drag is over for good: a target that never asked gets no file.
    ~XdsMimeData() override { finish(std::nullopt); }

    void finish(const std::optional<QUrl>& uri) const {
        if (done_) {
            auto done = std::move(done_);
            done_ = nullptr;
            done(uri);
        }
    }

    QStringList formats() const override { return {QString::fromLatin1(kXdsType)}; }
    bool hasFormat(const QString& format) const override { return format == QLatin1String(kXdsType); }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override {
        if (format != QLatin1String(kXdsType)) {
            return {};
        }
        Display* d = display();
        if (!d) {
            return QByteArray("E");
        }
        // The target has written the full URI for the file into the property by now.
        Atom type = None;
        int formatBits = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom property = XInternAtom(d, kXdsType, False);
        if (XGetWindowProperty(d, selectionOwner(d), property, 0, 4096, False, AnyPropertyType, &type,
                               &formatBits, &count, &after, &data) != Success ||
            !data) {
            return QByteArray("E");
        }
        const QUrl url(QString::fromUtf8(reinterpret_cast<const char*>(data), int(count)));
        XFree(data);
        if (!url.isValid() || !url.isLocalFile()) {
            return QByteArray("F");
        }
        finish(url);
        return QByteArray("S");
    }

private:
    QString fileName_;
    mutable XdsDragSource::Done done_;
};

}  // namespace

bool XdsDragSource::exec(QObject* source, const QImage& image, const QPoint& hotSpot, const QString& fileName,
                         Done done) {
    Display* d = display();
    if (!d) {
        done(std::nullopt);
        return false;
    }
    // On the heap: after a drop the platform keeps the drag (and its data) until the target has
    // finished, and deletes it then.
    auto* drag = new QDrag(source);
    drag->setMimeData(new XdsMimeData(fileName, std::move(done)));
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot(hotSpot);
    }
    // The file name goes onto the selection owner once the drag has taken the selection (the
    // first turn of the drag loop), before any target can drop.
    QTimer::singleShot(0, [d, fileName] {
        const QByteArray name = fileName.toUtf8();
        XChangeProperty(d, selectionOwner(d), XInternAtom(d, kXdsType, False), XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(name.constData()), int(name.size()));
        XFlush(d);
    });
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (action == Qt::IgnoreAction) {
        drag->deleteLater();  // nothing took it: no target will finish it
        return false;
    }
    return true;
}
