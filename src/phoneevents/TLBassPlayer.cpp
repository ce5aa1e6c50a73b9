#include "phoneevents/TLBassPlayer.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <cmath>
#include <cstdlib>

#include "foundation/VynDeskLogger.h"

namespace {

// The user's runtime folder (private to the user), else the temporary folder.
QString downloadFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

}  // namespace

std::unique_ptr<TLBassPlayer> TLBassPlayer::create(int device) {
    if (!TLAudio::init(device, TLAudio::kOutputRate)) {
        VYN_LOG("audio output %d cannot be opened: %d", device, TLAudio::errorGetCode());
        return nullptr;
    }
    return std::unique_ptr<TLBassPlayer>(new TLBassPlayer);
}

TLBassPlayer::~TLBassPlayer() {
    stop();
    if (hData_) {
        TLAudio::streamFree(hData_);  // joins the decoder: no download block comes after this
    }
    hData_ = 0;
}

void TLBassPlayer::downloadMusic(const QUrl& url) {
    const QString text = url.isLocalFile() ? url.toLocalFile() : QString::fromUtf8(url.toEncoded());
    stop();
    if (hData_) {
        TLAudio::streamFree(hData_);  // joins its decoder: no block of it comes after this
    }
    {
        // A new address never writes on into the file of one whose download did not finish.
        QMutexLocker guard(&downloadLock_);
        if (download_) {
            download_->close();
        }
        downloadOpen_ = false;
    }
    hData_ = TLAudio::streamCreateFile(text, 0, 0, TLAudio::kStreamFlags);
    if (!hData_) {
        hData_ = TLAudio::streamCreateURL(
            text, 0, TLAudio::kStreamFlags,
            [this](const void* data, quint32 length) { downloadBlock(data, length); });
    }
    if (!hData_) {
        VYN_LOG("stream cannot be opened: %d", TLAudio::errorGetCode());
        return;
    }
    QPointer<TLBassPlayer> self(this);
    TLAudio::channelSetSync(hData_, TLAudio::kSyncEnd, 0, [self](TLAudio::Handle, TLAudio::Handle) {
        // The end comes on the layer's output thread; the delegate works on the user interface.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) {
                    self->streamEnded();
                }
            },
            Qt::QueuedConnection);
    });
    TLAudio::channelSetAttribute(hData_, TLAudio::kAttribVolume, 0.5f);
    TLAudio::channelSetAttribute(hData_, TLAudio::kAttribPan, (std::rand() % 201 - 100) / 100.0f);
}

void TLBassPlayer::downloadBlock(const void* data, quint32 length) {
    QMutexLocker guard(&downloadLock_);
    if (!data) {
        if (download_) {
            download_->close();
        }
        downloadOpen_ = false;
        return;
    }
    if (!downloadOpen_) {
        // A new file with a name of its own for each download; the one before goes with it.
        download_ =
            std::make_unique<QTemporaryFile>(downloadFolder() + QStringLiteral("/tv-music-XXXXXX.mp3"));
        if (!download_->open()) {
            VYN_LOG("download file cannot be made in %s", qPrintable(downloadFolder()));
            download_.reset();
            return;
        }
        downloadOpen_ = true;
    }
    if (download_) {
        download_->write(static_cast<const char*>(data), length);
    }
}

QString TLBassPlayer::downloadFilePath() const {
    QMutexLocker guard(&downloadLock_);
    return download_ ? download_->fileName() : QString();
}

void TLBassPlayer::streamEnded() {
    if (delegate_) {
        delegate_->playerDidFinishPlaying(this);
    }
}

void TLBassPlayer::play() {
    if (TLAudio::channelPlay(hData_, false)) {
        playState_ = Playing;
    } else {
        VYN_LOG("play channel error:  %d", TLAudio::errorGetCode());
    }
}

void TLBassPlayer::pause() {
    if (TLAudio::channelPause(hData_)) {
        playState_ = Paused;
    } else {
        VYN_LOG("pause error!!!");
    }
}

void TLBassPlayer::resume() {
    if (TLAudio::channelPlay(hData_, false)) {
        playState_ = Playing;
    } else {
        VYN_LOG("resume error!!!");
    }
}

void TLBassPlayer::stop() {
    TLAudio::channelStop(hData_);
    playState_ = Stopped;
}

qint64 TLBassPlayer::getTotalLength() {
    const auto length = static_cast<qint64>(TLAudio::channelGetLength(hData_, TLAudio::kPosByte));
    if (length == -1) {
        VYN_LOG("getTotalLength error:  %d", TLAudio::errorGetCode());
    }
    return length;
}

bool TLBassPlayer::setPosition(qint64 position) {
    const auto target = static_cast<std::uint64_t>(position > 0 ? position - 1 : 0);
    if (TLAudio::channelPause(hData_)) {
        if (TLAudio::channelSetPosition(hData_, target, TLAudio::kPosByte)) {
            playState_ = PositionSet;
            return TLAudio::channelPlay(hData_, false);
        }
        playState_ = PositionFailed;
        VYN_LOG("channel set position error:  %d", TLAudio::errorGetCode());
        return false;
    }
    playState_ = PositionSet;
    return TLAudio::channelSetPosition(hData_, target, TLAudio::kPosByte);
}

qint64 TLBassPlayer::getPosition() {
    return static_cast<qint64>(TLAudio::channelGetPosition(hData_, TLAudio::kPosByte));
}

float TLBassPlayer::channelBytesToSeconds(qint64 bytes) {
    return hData_
               ? static_cast<float>(TLAudio::channelBytes2Seconds(hData_, static_cast<std::uint64_t>(bytes)))
               : 0.0f;
}

quint32 TLBassPlayer::channelSecondsToBytes(float seconds) {
    return hData_ ? static_cast<quint32>(TLAudio::channelSeconds2Bytes(hData_, seconds)) : 0;
}

double TLBassPlayer::volume() const {
    float v = 0;
    return TLAudio::channelGetAttribute(hData_, TLAudio::kAttribVolume, &v) ? v : 0.0;
}

qint64 TLBassPlayer::getTotalBuffer() {
    return hData_ ? static_cast<qint64>(TLAudio::streamGetFilePosition(hData_, TLAudio::kFilePosSize)) : 0;
}

qint64 TLBassPlayer::getDownloadedBuffer() {
    return hData_ ? static_cast<qint64>(TLAudio::streamGetFilePosition(hData_, TLAudio::kFilePosDownload))
                  : 0;
}

float TLBassPlayer::percentageOf(double downloaded, double total) {
    return total > 0 && downloaded >= 0 ? static_cast<float>(downloaded * 100.0 / total) : 0.0f;
}

int TLBassPlayer::bitRateOf(double bytes, double seconds) {
    return seconds > 0 && bytes >= 0 ? static_cast<int>(std::floor(bytes / (seconds * 125.0) + 0.5)) : 0;
}

float TLBassPlayer::getPercentageOfDownload() {
    if (!hData_) {
        return 0.0f;
    }
    return percentageOf(static_cast<double>(getDownloadedBuffer()), static_cast<double>(getTotalBuffer()));
}

int TLBassPlayer::getBitRate() {
    const auto length = TLAudio::channelGetLength(hData_, TLAudio::kPosByte);
    if (!hData_ || length == ~std::uint64_t{0}) {
        return 0;
    }
    return bitRateOf(static_cast<double>(getDownloadedBuffer()),
                     TLAudio::channelBytes2Seconds(hData_, length));
}
