// The music panel's player on the desktop, in the media module: Qt's media player with an audio
// output. Loading an address asks the player for the media and answers once it knows whether the
// media can be played (the media status); the loaded address is the current item. The program
// reaches it through phoneevents/MediaMusicPlayer.h.
//
// Debian's Qt picks its media backend at run time (the FFmpeg plugin, else GStreamer;
// QT_MEDIA_BACKEND chooses). Without a sound device the audio output has no device and plays
// nothing, while the player still reports what it loaded.
//
// Threads: main thread.
#pragma once

#include <QObject>
#include <memory>

#include "phoneevents/MusicPlayer.h"

class QAudioOutput;
class QMediaPlayer;

class QtMusicPlayer : public QObject, public MusicPlayer {
    Q_OBJECT
public:
    explicit QtMusicPlayer(QObject* parent = nullptr);
    ~QtMusicPlayer() override;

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

private:
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
    std::function<void(const MusicAssetLoad&)> pendingLoad_;
    bool hasItem_ = false;
};
