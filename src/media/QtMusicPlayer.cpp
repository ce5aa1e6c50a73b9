#include "media/QtMusicPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>

QtMusicPlayer::QtMusicPlayer(QObject* parent)
    : QObject(parent), output_(std::make_unique<QAudioOutput>()), player_(std::make_unique<QMediaPlayer>()) {
    // Qt's FFmpeg backend writes the sound of an output that has no device to nothing and
    // crashes on its render thread: without a sound device the player plays silently, on its
    // own clock, and the output only keeps the volume.
    if (!QMediaDevices::defaultAudioOutput().isNull()) {
        player_->setAudioOutput(output_.get());
    }
    connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) {
            if (onItemPlayedToEnd) {
                onItemPlayedToEnd();
            }
            return;
        }
        if (!pendingLoad_) {
            return;
        }
        MusicAssetLoad load;
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
            status == QMediaPlayer::BufferingMedia) {
            load.playable = player_->hasAudio();
        } else if (status == QMediaPlayer::InvalidMedia) {
            load.failedKey = Error{QStringLiteral("QMediaPlayer"), static_cast<int>(player_->error()),
                                   player_->errorString()};
        } else {
            return;  // still loading
        }
        auto done = std::move(pendingLoad_);
        pendingLoad_ = nullptr;
        done(load);
    });
}

QtMusicPlayer::~QtMusicPlayer() {
    player_->disconnect(this);
    player_->stop();
}

void QtMusicPlayer::loadAsset(const QUrl& url, std::function<void(const MusicAssetLoad&)> done) {
    pendingLoad_ = std::move(done);
    hasItem_ = false;
    player_->setSource(url);
}

void QtMusicPlayer::setCurrentItem(const QUrl& url) {
    if (player_->source() != url) {
        player_->setSource(url);
    }
    hasItem_ = true;
}

void QtMusicPlayer::removeCurrentItem() {
    pendingLoad_ = nullptr;
    hasItem_ = false;
    player_->stop();
    player_->setSource(QUrl());
}

bool QtMusicPlayer::hasCurrentItem() const {
    return hasItem_;
}

void QtMusicPlayer::play() {
    if (hasItem_) {
        player_->play();
    }
}

void QtMusicPlayer::pause() {
    player_->pause();
}

void QtMusicPlayer::seekToSeconds(qint64 seconds) {
    player_->setPosition(seconds * 1000);
}

float QtMusicPlayer::volume() const {
    return output_->volume();
}

void QtMusicPlayer::setVolume(float volume) {
    output_->setVolume(volume);
}

bool QtMusicPlayer::isPlaying() const {
    return player_->playbackState() == QMediaPlayer::PlayingState;
}
