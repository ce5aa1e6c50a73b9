// The music panel on the dashboard: shows the track the phone is playing (album art, title,
// artist), plays it on the desktop from the phone's address, and follows the phone's music
// session, playback state and position, and the phone's calls (playback state 8 pauses while
// playing and resumes on the next). Its control words go to its delegate, which reaches no
// phone on this desktop. Album art and audio are fetched from the phone only (its address, or
// the forward of a USB connection).
//
// Panel states: -1 nothing played yet, 1 closed by the user, 2 paused, 3 playing, 8 paused for
// a call. An item that has ended, or was left for the previous or next track, is gone: the
// panel then shows itself paused, and plays the phone's next track when it arrives if it was
// playing when the item went.
//
// Threads: main thread; the asset loads and the album art come back to it.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/Error.h"
#include "phoneevents/MusicPlayer.h"
#include "phoneevents/NotiSharedOperationQueue.h"
#include "widgets/LoomWireViewBase.h"

class MTButton;
class PhoneUrlWaiter;
class LoomWireSliderViewBase;
class SExceptionReportingController;
class Settings;

// The one operation of the panel's delegate (the main controller): a control word for the phone.
class LoomWirePlayMusicViewDelegate {
public:
    virtual ~LoomWirePlayMusicViewDelegate() = default;
    virtual void controlPlayMusic(const QString& /*word*/) {}
};

// What the panel asks of the dashboard, the main window and the main controller around it.
class MusicPanelHost {
public:
    virtual ~MusicPanelHost() = default;
    // The dashboard shows (true) or hides the panel; hiding an open panel closes it.
    virtual void setupPlayMusicView(bool /*open*/) {}
    // The panel was closed: the main window takes it from beside the dashboard.
    virtual void removeOwnSubView() {}
    // 0 none, 1 screen sharing, 2 keyboard/mouse sharing, 3 connected.
    virtual int mainState() const { return 0; }
    virtual void setMainState(int) {}
    // The phone-screen window's state (3: the phone is in use by the phone).
    virtual int ptlWindowState() const { return 0; }
    virtual void launchAppWithPackageName(const QVariantMap& /*entry*/) {}
    // Shows the audio-error popup modally (tests record instead).
    virtual void runExceptionReport(SExceptionReportingController& popup);
};

class LoomWirePlayMusicView : public LoomWireSubViewBase {
    Q_OBJECT
public:
    enum State { NothingPlayed = -1, Closed = 1, Paused = 2, Playing = 3, PausedForCall = 8 };

    // The panel uses `player`, `settings` and `host` without owning them; host may be null.
    LoomWirePlayMusicView(MusicPlayer& player, Settings& settings, MusicPanelHost* host,
                          QWidget* parent = nullptr);
    ~LoomWirePlayMusicView() override;

    void setDelegate(LoomWirePlayMusicViewDelegate* d) { delegate_ = d; }

    // ---- the phone's music road ----
    void setupWithData(const QVariantMap& data);
    void setMusicSession(int session);
    void setMusicState(int state);
    void setCurrentTime(double seconds);
    void setAppMusic(const QVariantMap& entry);
    void showMusicController();

    // The parts of a stream address "<type>http://<address>&size=<bytes>":
    // "MUSIC_FORMAT_TYPE", "MUSIC_URL" ("http://<address>"), "MUSIC_SIZE"; empty when it lacks
    // either marker.
    static QVariantMap valueForStreaming(const QString& uri);

    // ---- controls ----
    void didClickPlayPauseBtn();
    void didClickNextBtn();
    void didClickPrevBtn();
    void didClickCloseBtn();
    void showVolumeControlView();
    void closeVolumeControlView();
    // 0.0 to 1.0, as the slider gives it.
    void setVolumeLevel(float level);
    void openMusic();
    void nextMusic();
    // 0 album image, 1 title, 2 artist, -1 elsewhere.
    int actionAreaWithPoint(const QPoint& point) const;
    // A press on the album image no longer opens the phone's music app (a connection that does
    // not show the phone's screen); the title, the artist and a release still do.
    void removeAlbumImageAction() { albumImageOpensMusic_ = false; }
    bool albumImageOpensMusic() const { return albumImageOpensMusic_; }
    void playerDidFinishPlaying() { didClickNextBtn(); }

    int musicState() const { return musicState_; }
    int musicSession() const { return musicSession_; }
    const QVariantMap& musicData() const { return musicData_; }
    const QString& musicUri() const { return musicUri_; }
    const QVariantMap& musicAppInfo() const { return musicAppInfo_; }
    bool hasKeptError() const;
    SExceptionReportingController& exceptionReport() const { return *exceptionReport_; }
    bool isVolumePopupOpen() const { return volumeLevelWindow_ != nullptr; }

    QLabel* albumImage() const { return albumImage_; }
    QLabel* trackTitle() const { return trackTitle_; }
    QLabel* artist() const { return artist_; }
    MTButton* playPauseButton() const { return playPauseButton_; }
    MTButton* volumeButton() const { return volumeButton_; }
    LoomWireSliderViewBase* volumeSlider() const { return volumeSlider_; }
    // The play/pause button's image family: 13 play, 14 pause.
    int playPauseImage() const;
    // The name of the image shown as album art; empty while it shows the phone's art.
    const QString& albumImageName() const { return albumImageName_; }

signals:
    // The album art from the phone is shown.
    void albumArtShown();
    // A track's address finished loading (whether or not it can be played).
    void assetLoaded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setUpPlaybackOfAsset(const QUrl& url, const MusicAssetLoad& load);
    void loadTrack(const QUrl& url, quint64 generation);
    void stopWithError();
    void showExceptionReport();
    void setPlayPauseImage(int type);
    void leaveItem(const QString& word);
    void sendControl(const QString& word);

    MusicPlayer& player_;
    Settings& settings_;
    MusicPanelHost* host_;
    PhoneUrlWaiter* trackUrl_;  // child
    LoomWirePlayMusicViewDelegate* delegate_ = nullptr;

    int musicState_ = NothingPlayed;
    int musicSession_ = 0;
    QVariantMap musicData_;
    QString musicUri_;
    QVariantMap musicAppInfo_;
    // Guards the kept error against the check in setMusicState.
    mutable std::mutex errorLock_;
    std::optional<Error> keptError_;
    // The item went while playing: the next track plays when it is loaded.
    bool resumeOnNextItem_ = false;
    bool albumImageOpensMusic_ = true;
    // Loads and album-art downloads of older tracks are dropped.
    quint64 loadGeneration_ = 0;
    NotiSharedOperationQueue::CancelToken artToken_;

    std::unique_ptr<SExceptionReportingController> exceptionReport_;
    QPointer<QWidget> volumeLevelWindow_;
    bool volumeClicked_ = false;

    QLabel* albumImage_;
    QLabel* trackTitle_;
    QLabel* artist_;
    MTButton* prevButton_;
    MTButton* playPauseButton_;
    MTButton* nextButton_;
    MTButton* closeButton_;
    MTButton* volumeButton_;
    LoomWireSliderViewBase* volumeSlider_;
    QWidget* volumeControlView_;
    QString albumImageName_;
};
