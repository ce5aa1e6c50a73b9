// The player wrapper over our audio layer (TLAudioLayer.h): opens a stream from a file or an
// http address, plays, pauses, resumes, stops and seeks it, reports length, position, volume,
// buffering and bit rate, and tells its delegate when the stream ends. While an address
// downloads, its bytes are kept in a file of its own in the user's runtime folder (a unique
// name, removed with the next download or the player).
//
// Nothing in the application creates a player yet: the music panel plays through Qt's media
// player.
//
// Threads: main thread; the end of a stream reaches the delegate on the main thread.
#pragma once

#include <QMutex>
#include <QObject>
#include <QTemporaryFile>
#include <QUrl>
#include <memory>

#include "phoneevents/TLAudioLayer.h"

class TLBassPlayer;

// All optional; the player calls only the first.
class TLBassPlayerDelegate {
public:
    virtual ~TLBassPlayerDelegate() = default;
    virtual void playerDidFinishPlaying(TLBassPlayer*) {}
    virtual void playerBeginInterruption(TLBassPlayer*) {}
    virtual void playerEndInterruptionShouldResume(TLBassPlayer*, bool) {}
};

class TLBassPlayer : public QObject {
    Q_OBJECT
public:
    enum PlayState { Initial = 0, Playing = 1, Stopped = 2, Paused = 3, PositionSet = 5, PositionFailed = 6 };

    // A player on the output `device` (the default sound device, or TLAudio::kNoSoundDevice);
    // none when the output cannot be opened.
    static std::unique_ptr<TLBassPlayer> create(int device = TLAudio::kDefaultDevice);
    ~TLBassPlayer() override;

    // Replaces the stream: a file path the layer can open is played from the file; otherwise
    // the address is streamed over http. Without either, the player has no stream.
    void downloadMusic(const QUrl& url);
    void play();
    void pause();
    void resume();
    void stop();
    // Bytes of decoded sound; -1 when unknown.
    qint64 getTotalLength();
    // To byte `position` - 1 (0 stays 0). True when the position was set and playback went on.
    bool setPosition(qint64 position);
    qint64 getPosition();
    float channelBytesToSeconds(qint64 bytes);
    quint32 channelSecondsToBytes(float seconds);
    double volume() const;
    // Only kept: the stream's own volume is what volume() reads.
    void setVolume(double v) { volume_ = v; }
    qint64 getTotalBuffer();
    qint64 getDownloadedBuffer();
    // Downloaded bytes as a percentage of the whole (0 while the size is unknown).
    float getPercentageOfDownload();
    // Kilobits per second, rounded half up (0 without a length).
    int getBitRate();

    // The two sums behind the last two.
    static float percentageOf(double downloaded, double total);
    static int bitRateOf(double bytes, double seconds);

    quint32 hData() const { return hData_; }
    int playState() const { return playState_; }
    double duration() const { return 0; }
    void setDelegate(TLBassPlayerDelegate* d) { delegate_ = d; }
    // The download file of the current address ("" while none was written).
    QString downloadFilePath() const;

private:
    TLBassPlayer() = default;
    void downloadBlock(const void* data, quint32 length);
    void streamEnded();

    TLAudio::Handle hData_ = 0;
    int playState_ = Initial;
    double volume_ = 0;
    TLBassPlayerDelegate* delegate_ = nullptr;

    // Written on the layer's decoder thread, read on the main thread.
    mutable QMutex downloadLock_;
    std::unique_ptr<QTemporaryFile> download_;
    bool downloadOpen_ = false;
};
