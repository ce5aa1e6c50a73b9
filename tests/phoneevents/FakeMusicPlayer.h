// The music panel's test doubles: a player that records what it is told and answers loads when
// the test says, and a host that records the dashboard's and the main controller's calls and
// the error popups instead of running them modally.
#pragma once

#include <QStringList>
#include <functional>

#include "phoneevents/LoomWirePlayMusicView.h"
#include "phoneevents/MusicPlayer.h"
#include "phoneevents/SExceptionReportingController.h"
#include "phoneevents/TLNotification.h"

class FakeMusicPlayer : public MusicPlayer {
public:
    void loadAsset(const QUrl& url, std::function<void(const MusicAssetLoad&)> done) override {
        loads << url;
        pending = std::move(done);
    }
    // Answers the last load.
    void finishLoad(const MusicAssetLoad& load) {
        auto done = std::move(pending);
        pending = nullptr;
        if (done) {
            done(load);
        }
    }
    void setCurrentItem(const QUrl& url) override { item = url; }
    void removeCurrentItem() override {
        item.clear();
        ++removals;
    }
    bool hasCurrentItem() const override { return !item.isEmpty(); }
    void play() override { ++plays; }
    void pause() override { ++pauses; }
    void seekToSeconds(qint64 s) override { seeks << s; }
    float volume() const override { return volume_; }
    void setVolume(float v) override { volume_ = v; }
    void endItem() {
        if (onItemPlayedToEnd) {
            onItemPlayedToEnd();
        }
    }

    QList<QUrl> loads;
    std::function<void(const MusicAssetLoad&)> pending;
    QUrl item;
    int plays = 0;
    int pauses = 0;
    int removals = 0;
    QList<qint64> seeks;
    float volume_ = 1.0f;
};

struct RecordingMusicHost : MusicPanelHost {
    QList<bool> setups;
    int removed = 0;
    int mode = 3;
    int ptlState = 0;
    QList<int> modeRequests;
    QList<QVariantMap> launches;
    QList<int> popups;  // the type of every error popup shown
    void setupPlayMusicView(bool open) override { setups << open; }
    void removeOwnSubView() override { ++removed; }
    int mainState() const override { return mode; }
    void setMainState(int m) override { modeRequests << m; }
    int ptlWindowState() const override { return ptlState; }
    void launchAppWithPackageName(const QVariantMap& e) override { launches << e; }
    void runExceptionReport(SExceptionReportingController& popup) override {
        popups << popup.exceptionType();
    }
};

struct RecordingMusicDelegate : LoomWirePlayMusicViewDelegate {
    QStringList words;
    void controlPlayMusic(const QString& w) override { words << w; }
};

// A phone track at the phone's own address.
inline QVariantMap phoneTrack(const QString& host = QStringLiteral("192.168.49.1"), const QString& art = {}) {
    return {{"MusicCurUri", QStringLiteral("mp3http://%1:6007/music/track.mp3&size=123").arg(host)},
            {"MusicCurAlbumArtUri", art},
            {"MusicTitle", "Tone"},
            {"MusicArtist", "Phonesim"}};
}

// Loads a playable track and presses play.
inline void startPlaying(LoomWirePlayMusicView& panel, FakeMusicPlayer& player) {
    TLNotification::setConnectionType(QStringLiteral("192.168.49.1"));
    panel.setupWithData(phoneTrack());
    player.finishLoad({std::nullopt, true, false});
    panel.didClickPlayPauseBtn();
}
