// The music panel's player as the program runs it: Qt's media player lives in the media module
// (foundation/MediaModule.h), and the module, with Qt Multimedia and the sound server's
// libraries it pulls in, is loaded only when the panel first loads or plays a track. Until then
// the volume is kept here and handed over when the player is made.
//
// Without the module the player loads nothing: a load answers with the load error, and the rest
// does nothing.
//
// Threads: main thread.
#pragma once

#include <memory>

#include "phoneevents/MusicPlayer.h"

class MediaMusicPlayer : public MusicPlayer {
public:
    // The symbol the media module exports: MusicPlayer* (*)(), a new player the caller owns.
    static constexpr const char* kSymbol = "tv_media_create_music_player";

    MediaMusicPlayer() = default;
    ~MediaMusicPlayer() override;
    MediaMusicPlayer(const MediaMusicPlayer&) = delete;
    MediaMusicPlayer& operator=(const MediaMusicPlayer&) = delete;

    void loadAsset(const QUrl& url, std::function<void(const MusicAssetLoad&)> done) override;
    void setCurrentItem(const QUrl& url) override;
    void removeCurrentItem() override;
    bool hasCurrentItem() const override;
    void play() override;
    void pause() override;
    void seekToSeconds(qint64 seconds) override;
    float volume() const override;
    void setVolume(float volume) override;
    bool isPlaying() const override;

    // Whether the module's player has been made (tests: nothing loaded it before its first use).
    bool isMade() const { return player_ != nullptr; }

private:
    // The module's player, made on the first call; null when the module cannot be loaded.
    MusicPlayer* player();

    std::unique_ptr<MusicPlayer> player_;
    bool tried_ = false;
    float volume_ = 1.0f;
};
