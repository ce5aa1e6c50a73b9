#include "stream/render/VideoFramePresenter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>

#include "foundation/VynDeskLogger.h"
#include "stream/render/PTLGLView.h"

namespace {
constexpr int kPicturesBeforeReport = 3;
constexpr int kImageModePictures = 30;
}  // namespace

std::atomic<int> VideoFramePresenter::dumpCounter_{0};

VideoFramePresenter::VideoFramePresenter(PTLGLView* view, Host* host, QObject* parent)
    : QObject(parent),
      view_(view),
      target_(view ? view->scaleTarget() : nullptr),
      host_(host ? host : &defaultHost_) {}

void VideoFramePresenter::offer(PicturePtr picture) {
    ShownPicture shown{std::move(picture), nullptr};
    if (target_ && shown.picture && converting_) {
        shown.image = scaler_.convert(shown.picture->frame.get(), target_->get());
    }
    if (mailbox_.put(std::move(shown))) {
        QMetaObject::invokeMethod(this, &VideoFramePresenter::presentPending, Qt::QueuedConnection);
    }
}

void VideoFramePresenter::presentPending() {
    if (ShownPicture shown = mailbox_.take(); shown.picture) {
        runOperation(shown);
    }
}

void VideoFramePresenter::resetSession() {
    firstFrameRendered_ = false;
    renderCountBeforeFfr_ = 0;
    mailbox_.clear();
    converting_ = true;
}

void VideoFramePresenter::setVideoDecodeMode(int mode) {
    videoDecodeMode_ = mode;
    concurrentDisplayCount_ = 0;
    converting_ = true;
}

void VideoFramePresenter::dumpNextPicture(const QString& folder) {
    dumpFolder_ = folder;
}

void VideoFramePresenter::dumpPlanes(const AVFrame* f) {
    QElapsedTimer timer;
    timer.start();
    VYN_LOG("DUMPING the YUV writing");
    const int n = dumpCounter_;
    QDir().mkpath(dumpFolder_ + "/TorvaneVyn");
    const char* suffix[3] = {"y", "u", "v"};
    for (int i = 0; i < 3; ++i) {
        const int rows = i == 0 ? f->height : f->height / 2;
        QFile file(QStringLiteral("%1/TorvaneVyn/video_%2.%3").arg(dumpFolder_).arg(n).arg(suffix[i]));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(reinterpret_cast<const char*>(f->data[i]), qint64(rows) * f->linesize[i]);
        }
    }
    const int done = ++dumpCounter_;
    VYN_LOG("DUMPING the YUV writing done %d time : %f seconds", done, double(timer.nsecsElapsed()) / 1e9);
}

void VideoFramePresenter::runOperation(const ShownPicture& shown) {
    const PicturePtr& picture = shown.picture;
    ++operations_;
    if (!dumpFolder_.isEmpty()) {
        dumpPlanes(picture->frame.get());
        dumpFolder_.clear();
    }
    if (drawsNext() && view_) {
        view_->showPicture(picture, shown.image);
    }
    if (!firstFrameRendered_) {
        if (renderCountBeforeFfr_ < kPicturesBeforeReport) {
            VYN_LOG("m_render_cnt_before_ffr: %d", renderCountBeforeFfr_);
            ++renderCountBeforeFfr_;
        } else {
            firstFrameRendered_ = true;
            VYN_LOG("[timestamp] first frame rendered");
            emit firstPictureRendered();
        }
    }
    if (host_->takeInfoAndBufferStatus()) {
        VYN_LOG("info status & buffer status all set");
        emit hideConnectingWindow();
    }
    if (concurrentDisplayCount_ < kImageModePictures) {
        ++concurrentDisplayCount_;
    }
    converting_ = drawsNext();
    emit pictureDrawn(picture);
}

bool VideoFramePresenter::drawsNext() const {
    return (videoDecodeMode_ == 1 || concurrentDisplayCount_ < kImageModePictures) &&
           !(host_->isMinimized() && firstFrameRendered_);
}
