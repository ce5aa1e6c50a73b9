#include "phoneevents/LoomWirePlayMusicView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/PhoneUrl.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "phoneevents/SExceptionReportingController.h"
#include "phoneevents/TLNotification.h"
#include "widgets/MTButton.h"
#include "widgets/MTButtonCell.h"
#include "widgets/MTTabelView.h"
#include "widgets/SkinImage.h"

namespace {

const QString kVolumeLevel = QStringLiteral("VOLUME_LEVEL");
const QString kOpenedMusic = QStringLiteral("OPENED_MUSIC");
const QString kDefaultAlbumImage = QStringLiteral("music_album_image_default");
constexpr int kPlayImage = 13;
constexpr int kPauseImage = 14;

MTButton* dashButton(QWidget* parent, const char* name, int type, const QRect& frame) {
    auto* b = new MTButton(parent);
    b->setObjectName(QLatin1String(name));
    auto cell = std::make_unique<MTDashBoardButtonCell>();
    cell->setDashBoardType(type);
    b->setCell(std::move(cell));
    b->setGeometry(frame);
    return b;
}

QLabel* textField(QWidget* parent, const char* name, const QRect& frame) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);  // the phone's track texts are never markup
    l->setGeometry(frame);
    return l;
}

// Closes the volume popup when it hides (a click elsewhere takes it away). Lives with the popup.
class HideWatcher : public QObject {
public:
    HideWatcher(QWidget* popup, LoomWirePlayMusicView* panel) : QObject(popup), panel_(panel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && panel_) {
            QMetaObject::invokeMethod(panel_.data(), &LoomWirePlayMusicView::closeVolumeControlView,
                                      Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<LoomWirePlayMusicView> panel_;
};

}  // namespace

void MusicPanelHost::runExceptionReport(SExceptionReportingController& popup) {
    popup.runModal();
}

LoomWirePlayMusicView::LoomWirePlayMusicView(MusicPlayer& player, Settings& settings, MusicPanelHost* host,
                                             QWidget* parent)
    : LoomWireSubViewBase(parent),
      player_(player),
      settings_(settings),
      host_(host),
      trackUrl_(new PhoneUrlWaiter(this)),
      exceptionReport_(std::make_unique<SExceptionReportingController>(
          SExceptionReportingController::UnsupportedAudioCodec)),
      albumImage_(textField(this, "albumImage", {8, 10, 80, 80})),
      trackTitle_(textField(this, "trackTitle", {96, 14, 180, 20})),
      artist_(textField(this, "artist", {96, 36, 180, 18})),
      prevButton_(dashButton(this, "prevButton", 12, {96, 62, 28, 28})),
      playPauseButton_(dashButton(this, "playPauseButton", kPlayImage, {130, 62, 28, 28})),
      nextButton_(dashButton(this, "nextButton", 15, {164, 62, 28, 28})),
      closeButton_(dashButton(this, "closeButton", 11, {292, 6, 20, 20})),
      volumeButton_(dashButton(this, "volumeButton", 16, {210, 62, 28, 28})),
      volumeControlView_(new QWidget(this)) {
    setObjectName(QStringLiteral("LoomWirePlayMusicView"));
    setBackgroundWithImage(QStringLiteral("dashboard_music_bg"), false);
    volumeControlView_->setObjectName(QStringLiteral("volumeControlView"));
    volumeControlView_->resize(40, 120);
    volumeSlider_ = new LoomWireSliderViewBase(Qt::Vertical, volumeControlView_);
    volumeSlider_->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider_->setRange(0, 100);
    volumeSlider_->setGeometry(8, 8, 24, 104);
    volumeControlView_->hide();

    connect(prevButton_, &MTButton::clicked, this, &LoomWirePlayMusicView::didClickPrevBtn);
    connect(playPauseButton_, &MTButton::clicked, this, &LoomWirePlayMusicView::didClickPlayPauseBtn);
    connect(nextButton_, &MTButton::clicked, this, &LoomWirePlayMusicView::didClickNextBtn);
    connect(closeButton_, &MTButton::clicked, this, &LoomWirePlayMusicView::didClickCloseBtn);
    connect(volumeButton_, &MTButton::clicked, this, &LoomWirePlayMusicView::showVolumeControlView);
    connect(volumeSlider_, &QSlider::valueChanged, this, [this](int v) { setVolumeLevel(v / 100.0f); });

    player_.onItemPlayedToEnd = [this] { playerDidFinishPlaying(); };
    if (settings_.hasUserValue(kVolumeLevel)) {
        player_.setVolume(settings_.value(kVolumeLevel).toFloat());
    }
    const QSignalBlocker quiet(volumeSlider_);
    volumeSlider_->setValue(static_cast<int>(std::lround(player_.volume() * 100)));
    musicState_ = NothingPlayed;
}

LoomWirePlayMusicView::~LoomWirePlayMusicView() {
    if (artToken_) {
        *artToken_ = true;
    }
    player_.onItemPlayedToEnd = nullptr;
    closeVolumeControlView();
}

// ---- the phone's music road ----

QVariantMap LoomWirePlayMusicView::valueForStreaming(const QString& uri) {
    const QString scheme = QStringLiteral("http://");
    const QString sizeMarker = QStringLiteral("&size=");
    const int at = uri.indexOf(scheme);
    if (at < 0) {
        return {};
    }
    const QString rest = uri.mid(at + scheme.size());
    const int sizeAt = rest.lastIndexOf(sizeMarker);
    if (sizeAt < 0) {
        return {};
    }
    return {{QStringLiteral("MUSIC_FORMAT_TYPE"), uri.left(at)},
            {QStringLiteral("MUSIC_URL"), QStringLiteral("http://%1").arg(rest.left(sizeAt))},
            {QStringLiteral("MUSIC_SIZE"), rest.mid(sizeAt + sizeMarker.size())}};
}

void LoomWirePlayMusicView::setupWithData(const QVariantMap& data) {
    musicData_ = data;
    const quint64 generation = ++loadGeneration_;

    // Album art, from the phone only.
    if (artToken_) {
        *artToken_ = true;
        artToken_.reset();
    }
    const QString art = data.value(QStringLiteral("MusicCurAlbumArtUri")).toString();
    albumImage_->clear();
    if (art.isEmpty()) {
        albumImageName_ = kDefaultAlbumImage;
        albumImage_->setPixmap(QPixmap::fromImage(SkinImage::named(kDefaultAlbumImage)));
    } else if (const auto url = TLNotification::phoneImageUrl(art)) {
        albumImageName_.clear();
        artToken_ = NotiSharedOperationQueue::makeToken();
        NotiSharedOperationQueue::shared().enqueue(
            *url, 1, this, artToken_,
            [this](const QByteArray& body) {
                QImage image;
                if (body.isEmpty() || !image.loadFromData(body)) {
                    return;  // the album image stays empty
                }
                albumImage_->setPixmap(QPixmap::fromImage(
                    image.scaled(albumImage_->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
                emit albumArtShown();
            },
            TLNotification::phoneUrlResolver());
    } else {
        albumImageName_.clear();
        VYN_LOG("album art address does not point at the phone; not fetched");
    }

    trackTitle_->setText(data.value(QStringLiteral("MusicTitle")).toString());
    artist_->setText(data.value(QStringLiteral("MusicArtist")).toString());

    musicUri_ = data.value(QStringLiteral("MusicCurUri")).toString();
    if (musicUri_.isEmpty()) {
        exceptionReport_->setExceptionType(SExceptionReportingController::AudioOutputNotFound);
        showExceptionReport();
        return;
    }
    const QVariantMap parts = valueForStreaming(musicUri_);
    const auto url = parts.isEmpty()
                         ? std::nullopt
                         : TLNotification::phoneImageUrl(parts.value(QStringLiteral("MUSIC_URL")).toString());
    if (!url) {
        // An address without its markers, or one that is not the phone's: nothing to load, as
        // for a track whose audio cannot be read.
        VYN_LOG("music address is not a track on the phone; not loaded");
        setUpPlaybackOfAsset(QUrl(), MusicAssetLoad{Error{QStringLiteral("TLMusic"), -1,
                                                          QStringLiteral("not a track on the phone")},
                                                    false, false});
        showMusicController();
        return;
    }
    // Over USB the track is reached through the forward of its port, asked for away from the
    // main thread; a newer track drops the wait.
    trackUrl_->stop();
    const auto forward = TLNotification::portForward();
    trackUrl_->resolve(*url, TLNotification::phoneAddress(), static_cast<bool>(forward), forward, true,
                       [this, generation](const std::optional<QUrl>& reachable) {
                           if (generation != loadGeneration_) {
                               return;
                           }
                           if (!reachable) {
                               VYN_LOG("music track has no way to the phone's port; not loaded");
                               setUpPlaybackOfAsset(
                                   QUrl(), MusicAssetLoad{Error{QStringLiteral("TLMusic"), -1,
                                                                QStringLiteral("no way to the phone's port")},
                                                          false, false});
                               return;
                           }
                           loadTrack(*reachable, generation);
                       });
    showMusicController();
}

void LoomWirePlayMusicView::loadTrack(const QUrl& url, quint64 generation) {
    player_.loadAsset(url, [this, generation, url,
                            guard = QPointer<LoomWirePlayMusicView>(this)](const MusicAssetLoad& load) {
        if (!guard || generation != loadGeneration_) {
            return;  // a newer track replaced this one
        }
        setUpPlaybackOfAsset(url, load);
    });
}

void LoomWirePlayMusicView::setUpPlaybackOfAsset(const QUrl& url, const MusicAssetLoad& load) {
    {
        std::lock_guard<std::mutex> guard(errorLock_);
        keptError_ = load.failedKey;
    }
    if (load.failedKey) {
        if (musicState_ == Playing) {
            stopWithError();
        }
        resumeOnNextItem_ = false;
        emit assetLoaded();
        return;
    }
    if (load.playable && !load.hasProtectedContent) {
        player_.setCurrentItem(url);
        if (resumeOnNextItem_ && musicState_ == Paused) {
            // The track before ended (or was left) while playing: the phone's next one plays on.
            resumeOnNextItem_ = false;
            musicState_ = Playing;
            player_.play();
            setPlayPauseImage(kPauseImage);
        }
    } else if (musicState_ == Playing) {
        stopWithError();
    }
    emit assetLoaded();
}

void LoomWirePlayMusicView::stopWithError() {
    musicState_ = Paused;
    resumeOnNextItem_ = false;
    player_.pause();
    player_.removeCurrentItem();
    setPlayPauseImage(kPlayImage);
    showExceptionReport();
    update();
}

void LoomWirePlayMusicView::showExceptionReport() {
    if (host_) {
        host_->runExceptionReport(*exceptionReport_);
    } else {
        exceptionReport_->runModal();
    }
    // The next failure shows its own text: "no audio" is only for the track that had none.
    exceptionReport_->setExceptionType(SExceptionReportingController::UnsupportedAudioCodec);
}

void LoomWirePlayMusicView::setMusicSession(int session) {
    musicSession_ = session;
    if (session == 1 && host_) {
        host_->setupPlayMusicView(true);
    } else if (session == 3 && host_) {
        host_->setupPlayMusicView(false);
    }
}

void LoomWirePlayMusicView::showMusicController() {
    if (musicSession_ == 1 && host_) {
        host_->setupPlayMusicView(true);
    }
}

void LoomWirePlayMusicView::setMusicState(int s) {
    if (s == 1 || s == 2) {
        if (musicState_ == Playing) {
            std::unique_lock<std::mutex> guard(errorLock_);
            const bool failed = keptError_.has_value();
            guard.unlock();
            if (!failed) {
                player_.play();
                setPlayPauseImage(kPauseImage);
            } else {
                stopWithError();
            }
        }
    } else if (s == PausedForCall) {
        if (musicState_ == PausedForCall) {
            musicState_ = Playing;
            player_.play();
            setPlayPauseImage(kPauseImage);
        } else if (musicState_ == Playing) {
            musicState_ = PausedForCall;
            player_.pause();
            setPlayPauseImage(kPlayImage);
        }
    } else if (s == 3 && musicState_ == Playing) {
        musicState_ = Paused;
        player_.pause();
        setPlayPauseImage(kPlayImage);
    }
    update();
}

void LoomWirePlayMusicView::setCurrentTime(double seconds) {
    player_.seekToSeconds(static_cast<qint64>(std::floor(seconds)));
}

void LoomWirePlayMusicView::setAppMusic(const QVariantMap& entry) {
    musicAppInfo_ = entry;
    musicAppInfo_.insert(QStringLiteral("REPLYTEXT"), QStringLiteral("launchMusicPlayer"));
    musicAppInfo_.insert(QStringLiteral("IDENTIFIER"),
                         QStringLiteral("com.tvn.android.app.music.common.activity.PlayerActivity"));
}

bool LoomWirePlayMusicView::hasKeptError() const {
    std::lock_guard<std::mutex> guard(errorLock_);
    return keptError_.has_value();
}

// ---- controls ----

void LoomWirePlayMusicView::sendControl(const QString& word) {
    if (delegate_) {
        delegate_->controlPlayMusic(word);
    }
}

void LoomWirePlayMusicView::setPlayPauseImage(int type) {
    if (auto* cell = playPauseButton_->cellAs<MTDashBoardButtonCell>()) {
        cell->setDashBoardType(type);
    }
    playPauseButton_->update();
}

int LoomWirePlayMusicView::playPauseImage() const {
    auto* cell = playPauseButton_->cellAs<MTDashBoardButtonCell>();
    return cell ? cell->dashBoardType() : 0;
}

void LoomWirePlayMusicView::didClickPlayPauseBtn() {
    if (musicState_ == PausedForCall) {
        return;
    }
    if (musicState_ == Playing) {
        musicState_ = Paused;
        resumeOnNextItem_ = false;
        player_.pause();
        setPlayPauseImage(kPlayImage);
    } else if (hasKeptError()) {
        showExceptionReport();
    } else if (player_.hasCurrentItem()) {
        sendControl(QStringLiteral("music_pause"));
        musicState_ = Playing;
        player_.play();
        setPlayPauseImage(kPauseImage);
    }
    // Without an item there is nothing to play: the panel does not claim to be playing silence.
    update();
}

void LoomWirePlayMusicView::leaveItem(const QString& word) {
    player_.pause();
    player_.removeCurrentItem();
    if (musicState_ == Playing) {
        musicState_ = Paused;
        resumeOnNextItem_ = true;
        setPlayPauseImage(kPlayImage);
    }
    sendControl(word);
}

void LoomWirePlayMusicView::didClickNextBtn() {
    leaveItem(QStringLiteral("music_next"));
}

void LoomWirePlayMusicView::didClickPrevBtn() {
    leaveItem(QStringLiteral("music_prev"));
}

void LoomWirePlayMusicView::nextMusic() {
    sendControl(QStringLiteral("music_next"));
}

void LoomWirePlayMusicView::didClickCloseBtn() {
    sendControl(QStringLiteral("music_stop"));
    player_.pause();
    musicState_ = Closed;
    resumeOnNextItem_ = false;
    settings_.setValue(kOpenedMusic, false);
    setPlayPauseImage(kPlayImage);
    update();
    if (host_) {
        host_->removeOwnSubView();
    }
    closeButton_->setEntered(false);
    if (volumeLevelWindow_) {
        closeVolumeControlView();
    }
}

void LoomWirePlayMusicView::setVolumeLevel(float level) {
    player_.setVolume(level);
    settings_.setValue(kVolumeLevel, static_cast<double>(player_.volume()));
}

void LoomWirePlayMusicView::showVolumeControlView() {
    if (!volumeLevelWindow_ && !volumeClicked_) {
        volumeClicked_ = true;
        auto* popup = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
        popup->setObjectName(QStringLiteral("volumeLevelWindow"));
        popup->setAttribute(Qt::WA_TranslucentBackground);
        volumeControlView_->setParent(popup);
        volumeControlView_->move(0, 0);
        volumeControlView_->show();
        popup->resize(volumeControlView_->size());
        const QPoint anchor = volumeButton_->mapToGlobal(QPoint(volumeButton_->width() + 6, 0));
        popup->move(anchor.x(), mapToGlobal(QPoint(0, 30)).y());
        popup->installEventFilter(new HideWatcher(popup, this));
        volumeLevelWindow_ = popup;
        popup->show();
        popup->raise();
        popup->activateWindow();
    } else {
        closeVolumeControlView();
        volumeClicked_ = false;
    }
}

void LoomWirePlayMusicView::closeVolumeControlView() {
    // The click on the volume button that took the focus away must not open the popup again.
    if (!volumeButton_->entered()) {
        volumeClicked_ = false;
    }
    if (!volumeLevelWindow_) {
        return;
    }
    QWidget* popup = volumeLevelWindow_;
    volumeLevelWindow_ = nullptr;
    volumeControlView_->hide();
    volumeControlView_->setParent(this);
    popup->hide();
    popup->deleteLater();
}

void LoomWirePlayMusicView::openMusic() {
    if (host_) {
        const int mode = host_->mainState();
        if (!(mode == 1 && host_->ptlWindowState() != 3)) {
            host_->setMainState(mode == 3 ? 1 : mode);
        }
        if (!musicAppInfo_.isEmpty()) {
            host_->launchAppWithPackageName(musicAppInfo_);
        }
    }
}

int LoomWirePlayMusicView::actionAreaWithPoint(const QPoint& point) const {
    if (albumImage_->geometry().contains(point)) {
        return 0;
    }
    if (trackTitle_->geometry().contains(point)) {
        return 1;
    }
    if (artist_->geometry().contains(point)) {
        return 2;
    }
    return -1;
}

void LoomWirePlayMusicView::mousePressEvent(QMouseEvent* event) {
    const int area =
        event->button() == Qt::LeftButton ? actionAreaWithPoint(event->position().toPoint()) : -1;
    if (area > 0 || (area == 0 && albumImageOpensMusic_)) {
        openMusic();
    }
    LoomWireSubViewBase::mousePressEvent(event);
}

void LoomWirePlayMusicView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        openMusic();
    }
    LoomWireSubViewBase::mouseReleaseEvent(event);
}
