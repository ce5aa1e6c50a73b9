#include "media/QtMovieView.h"

#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoWidget>

namespace {

class View final : public MovieView {
public:
    explicit View(QWidget* parent) : widget_(new QVideoWidget(parent)), player_(new QMediaPlayer(widget_)) {
        widget_->setObjectName(QStringLiteral("movieView"));
        player_->setVideoOutput(widget_);
        QObject::connect(player_, &QMediaPlayer::mediaStatusChanged, widget_,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::LoadedMedia) {
                                 const QMediaMetaData data = player_->metaData();
                                 if (onLoaded) {
                                     onLoaded(data.value(QMediaMetaData::Resolution).toSize(),
                                              data.stringValue(QMediaMetaData::Title));
                                 }
                             } else if (status == QMediaPlayer::InvalidMedia) {
                                 fail(player_->errorString());
                             }
                         });
        QObject::connect(player_, &QMediaPlayer::errorOccurred, widget_,
                         [this](QMediaPlayer::Error, const QString& error) { fail(error); });
    }
    // The widget (and the player it holds) goes with the view, unless its parent took it first.
    ~View() override { delete widget_.data(); }

    QWidget* widget() override { return widget_; }
    void open(const QUrl& url) override { player_->setSource(url); }
    void play() override { player_->play(); }
    void seekToEnd() override { player_->setPosition(player_->duration()); }

private:
    void fail(const QString& error) {
        if (onFailed) {
            onFailed(error);
        }
    }

    QPointer<QVideoWidget> widget_;
    QMediaPlayer* player_;
};

}  // namespace

namespace QtMovieView {

MovieView* create(QWidget* parent) {
    return new View(parent);
}

}  // namespace QtMovieView
