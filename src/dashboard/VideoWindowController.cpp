#include "dashboard/VideoWindowController.h"

#include <QFileInfo>

#include "dashboard/MovieView.h"
#include "foundation/Bundle.h"
#include "foundation/MediaModule.h"
#include "foundation/VynDeskLogger.h"
#include "screenshare/SkinOverlays.h"
#include "widgets/SkinImage.h"

VideoWindowController::VideoWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("VideoWindowController"));
    // Above everything, on black, see-through where nothing is drawn.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    // The floating close button: a window of its own above this one, the size of its image.
    const QSizeF closeSize =
        SkinImage::pointSize(Bundle::mainBundleEx().imageNamed(QStringLiteral("ptl_close_nor")));
    overlayWindow_ = new QWidget(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    overlayWindow_->setObjectName(QStringLiteral("overlayWindow"));
    overlayWindow_->setAttribute(Qt::WA_TranslucentBackground);
    overlayWindow_->setWindowOpacity(0.8);
    overlayWindow_->setGeometry(QRect(QPoint(100, 100), closeSize.toSize()));
    overlayButton_ = new OverlayButton(overlayWindow_);
    overlayButton_->setGeometry(QRect(QPoint(0, 0), closeSize.toSize()));
    connect(overlayButton_, &OverlayButton::clickedCloseButton, this,
            &VideoWindowController::clickedCloseButton);
}

VideoWindowController::~VideoWindowController() = default;

VideoWindowController& VideoWindowController::sharedInstance() {
    static VideoWindowController* instance = new VideoWindowController;
    return *instance;
}

QRectF VideoWindowController::frame() const {
    std::lock_guard lock(frameM_);
    return frame_;
}

void VideoWindowController::setFrame(const QRectF& frame) {
    std::lock_guard lock(frameM_);
    frame_ = frame;
}

QRectF VideoWindowController::convertRect(QSizeF natural, const QSizeF& frame) {
    const double fw = frame.width();
    const double fh = frame.height();
    if (natural.isEmpty()) {
        natural = frame;
    }
    const double mw = natural.width();
    const double mh = natural.height();
    QRectF result;
    if (fw <= 0 || mw <= 0 || mh <= 0) {
        result = QRectF(QPointF(0, 0), frame);
    } else if (mh <= fh * mw / fw) {
        // Relatively wider than the frame: full width, bands above and below.
        const double height = fh == mh ? mh : fw * mh / mw;
        result = QRectF(0, (fh - height) * 0.5, fw, height);
    } else {
        const double width = fw == mw ? mw : fh * mw / mh;
        result = QRectF((fw - width) * 0.5, 0, width, fh);
    }
    VYN_LOG("{{%f, %f}, {%f, %f}}", result.x(), result.y(), result.width(), result.height());
    return result;
}

void VideoWindowController::showWindow() {
    setGeometry(frame().toRect());
    const QUrl address(url_);
    if (!address.isValid() || address.isEmpty() ||
        (address.isLocalFile() && !QFileInfo::exists(address.toLocalFile()))) {
        failed(address.isValid() && !address.isEmpty()
                   ? QStringLiteral("no file at %1").arg(url_)
                   : QStringLiteral("not a movie address: \"%1\"").arg(url_));
        return;
    }
    if (!movie_) {
        movie_ = MovieView::create(this);
        if (!movie_) {
            failed(MediaModule::module().loadError());
            return;
        }
        movie_->onLoaded = [this](QSize size, const QString& title) { didLoadMovie(size, title); };
        movie_->onFailed = [this](const QString& error) { failed(error); };
    }
    movie_->open(address);
}

void VideoWindowController::didLoadMovie(QSize size, const QString& title) {
    VYN_LOG("[QTKit] movieAttributes : %s", qPrintable(title));
    VYN_LOG("[qt size] : %dx%d", size.width(), size.height());
    const QRectF f = frame();
    movie_->widget()->setGeometry(convertRect(QSizeF(size), f.size()).toRect());
    show();
    raise();
    movie_->play();
    overlayWindow_->move(
        QPointF(f.x() + f.width() - 40.0, f.y() + 40.0 - overlayWindow_->height()).toPoint());
    overlayWindow_->show();
    overlayWindow_->raise();
    overlayButton_->update();
}

void VideoWindowController::failed(const QString& error) {
    VYN_LOG("[QTKit] error : %s", qPrintable(error));
    hide();
    overlayWindow_->hide();
    emit openFailed(error);
}

void VideoWindowController::clickedCloseButton() {
    if (movie_) {
        movie_->seekToEnd();
    }
    overlayWindow_->hide();
    hide();
    if (delegate_) {
        delegate_->hideVideoWindow();
    }
}
