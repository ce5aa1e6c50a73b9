#include "stream/render/PTLGLView.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QPainter>
#include <QResizeEvent>

#include "foundation/GLViewModule.h"
#include "foundation/VynDeskLogger.h"
#include "stream/render/HardwareSurface.h"

namespace {

// A new surface from the GL view module, a child of `view`; null (and logged once) when the
// module cannot be had.
HardwareSurface* makeSurface(QWidget* view) {
    auto create =
        reinterpret_cast<CreateHardwareSurface>(GLViewModule::module().entry(kCreateHardwareSurfaceSymbol));
    if (!create) {
        static bool told = false;
        if (!told) {
            told = true;
            VYN_LOG("The hardware view cannot be used (%s): the software view draws the mirrored screen",
                    qPrintable(GLViewModule::module().loadError()));
        }
        return nullptr;
    }
    return create(view);
}

}  // namespace

PTLGLView::PTLGLView(QWidget* parent) : PTLGLView(viewpath::current(), parent) {}

PTLGLView::PTLGLView(ViewPath path, QWidget* parent) : QWidget(parent), path_(path) {
    // Every pixel is drawn by paintEvent or the surface: nothing to clear beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    if (path_ == ViewPath::Hardware) {
        // Made with the view, before its window is shown: a native GL surface added to a shown
        // window would make the window be made again.
        surface_ = makeSurface(this);
        if (surface_) {
            surface_->widget()->setGeometry(rect());
            connect(surface_->widget(), SIGNAL(frameSwapped()), this, SIGNAL(frameSwapped()));
        } else {
            path_ = ViewPath::Software;
        }
    }
    if (path_ == ViewPath::Software) {
        target_ = std::make_shared<ScaleTarget>();
        tellTarget();
    }
}

PTLGLView::~PTLGLView() = default;

ImageTarget PTLGLView::currentTarget() const {
    const qreal ratio = devicePixelRatioF();
    return {(QSizeF(size()) * ratio).toSize(), turned_, ratio};
}

void PTLGLView::tellTarget() {
    if (target_) {
        target_->set(currentTarget());
    }
}

void PTLGLView::setQuarterTurn(bool turned) {
    turned_ = turned;
    tellTarget();
    if (surface_) {
        surface_->setTurned(turned);
    }
    update();
}

void PTLGLView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    tellTarget();
    if (surface_) {
        surface_->widget()->setGeometry(rect());
    }
}

void PTLGLView::renderYuvImage(int /*orientation*/, PicturePtr picture) {
    showPicture(std::move(picture), nullptr);
}

void PTLGLView::showPicture(PicturePtr picture, std::shared_ptr<const ScaledPicture> image) {
    if (surface_) {
        surface_->setPicture(std::move(picture));
        return;
    }
    picture_ = std::move(picture);
    image_ = std::move(image);
    update();
}

void PTLGLView::paintEvent(QPaintEvent* /*event*/) {
    if (surface_) {
        return;  // the surface covers the whole view
    }
    QPainter painter(this);
    const ScaledPicture* image = fittingImage();
    if (!image) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.drawImage(QPointF(0, 0), image->image);
    ++picturesDrawn_;
    emit frameSwapped();
}

const ScaledPicture* PTLGLView::fittingImage() {
    // Converted here only when the view's size or turn changed since the decoding side made the
    // image (or nobody made one); a plain repaint paints what is kept.
    const ImageTarget want = currentTarget();
    if (picture_ && (!image_ || image_->target != want)) {
        image_ = scaler_.convert(picture_->frame.get(), want);
    }
    return image_.get();
}

double PTLGLView::drawNowAndWait() {
    QElapsedTimer timer;
    timer.start();
    if (surface_) {
        if (!surface_->context()) {
            return 0;
        }
        surface_->drawAndFinish();
    } else if (picture_) {
        image_ = scaler_.convert(picture_->frame.get(), currentTarget());
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

bool PTLGLView::isValid() const {
    return !surface_ || (surface_->context() && surface_->context()->isValid());
}

QOpenGLContext* PTLGLView::context() const {
    return surface_ ? surface_->context() : nullptr;
}

void PTLGLView::makeCurrent() {
    if (surface_) {
        surface_->makeCurrent();
    }
}

void PTLGLView::doneCurrent() {
    if (surface_) {
        surface_->doneCurrent();
    }
}

QImage PTLGLView::grabFramebuffer() {
    if (surface_) {
        return surface_->grabFramebuffer();
    }
    const ScaledPicture* image = fittingImage();
    return image ? image->image : QImage();
}

int PTLGLView::planeWidth(int plane) const {
    return surface_ ? surface_->planeWidth(plane) : 0;
}

int PTLGLView::planeHeight(int plane) const {
    return surface_ ? surface_->planeHeight(plane) : 0;
}

int PTLGLView::textureAllocations() const {
    return surface_ ? surface_->textureAllocations() : 0;
}

int PTLGLView::picturesDrawn() const {
    return surface_ ? surface_->picturesDrawn() : picturesDrawn_;
}
