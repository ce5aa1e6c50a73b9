#include "phoneevents/MediaMusicPlayer.h"

#include "foundation/MediaModule.h"

MediaMusicPlayer::~MediaMusicPlayer() = default;

MusicPlayer* MediaMusicPlayer::player() {
    if (!player_ && !tried_) {
        tried_ = true;
        using Create = MusicPlayer* (*)();
        if (auto create = reinterpret_cast<Create>(MediaModule::module().entry(kSymbol))) {
            player_.reset(create());
        }
        if (player_) {
            player_->setVolume(volume_);
            // The end is told through this object: the panel set its callback here.
            player_->onItemPlayedToEnd = [this] {
                if (onItemPlayedToEnd) {
                    onItemPlayedToEnd();
                }
            };
        }
    }
    return player_.get();
}

void MediaMusicPlayer::loadAsset(const QUrl& url, std::function<void(const MusicAssetLoad&)> done) {
    if (MusicPlayer* p = player()) {
        p->loadAsset(url, std::move(done));
        return;
    }
    MusicAssetLoad load;
    load.failedKey = Error{QStringLiteral("MediaModule"), 1, MediaModule::module().loadError()};
    if (done) {
        done(load);
    }
}

void MediaMusicPlayer::setCurrentItem(const QUrl& url) {
    if (MusicPlayer* p = player()) {
        p->setCurrentItem(url);
    }
}

void MediaMusicPlayer::removeCurrentItem() {
    // Nothing to remove from a player not yet made: no load is needed to say so.
    if (player_) {
        player_->removeCurrentItem();
    }
}

bool MediaMusicPlayer::hasCurrentItem() const {
    return player_ && player_->hasCurrentItem();
}

void MediaMusicPlayer::play() {
    if (MusicPlayer* p = player()) {
        p->play();
    }
}

void MediaMusicPlayer::pause() {
    if (player_) {
        player_->pause();
    }
}

void MediaMusicPlayer::seekToSeconds(qint64 seconds) {
    if (player_) {
        player_->seekToSeconds(seconds);
    }
}

float MediaMusicPlayer::volume() const {
    return player_ ? player_->volume() : volume_;
}

void MediaMusicPlayer::setVolume(float volume) {
    volume_ = volume;
    if (player_) {
        player_->setVolume(volume);
    }
}

bool MediaMusicPlayer::isPlaying() const {
    return player_ && player_->isPlaying();
}
