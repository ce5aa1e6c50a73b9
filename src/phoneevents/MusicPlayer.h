// The media player the music panel plays the phone's track through, as the panel uses it: load
// an address and learn whether it can be played, make it the current item, play, pause, seek,
// volume, and hear when the item has played to its end. MediaMusicPlayer is the running form
// (Qt's media player, in the media module); tests drive the panel with a fake.
//
// Threads: main thread; `done` and the end callback come on the main thread.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "foundation/Error.h"

// What loading an address told: the first key that failed (with its error), else whether the
// asset can be played and whether it is protected.
struct MusicAssetLoad {
    std::optional<Error> failedKey;
    bool playable = false;
    bool hasProtectedContent = false;
};

class MusicPlayer {
public:
    virtual ~MusicPlayer() = default;
    virtual void loadAsset(const QUrl& url, std::function<void(const MusicAssetLoad&)> done) = 0;
    // The loaded address becomes the current item; playback does not start.
    virtual void setCurrentItem(const QUrl& url) = 0;
    virtual void removeCurrentItem() = 0;
    virtual bool hasCurrentItem() const = 0;
    virtual void play() = 0;
    // Rate 0.
    virtual void pause() = 0;
    virtual void seekToSeconds(qint64 seconds) = 0;
    // 0.0 to 1.0.
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    // Whether the player is playing now (it may lag play() while the media loads).
    virtual bool isPlaying() const { return false; }

    std::function<void()> onItemPlayedToEnd;
};
