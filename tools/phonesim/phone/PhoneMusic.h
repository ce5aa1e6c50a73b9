// The phone's music and calls as the desktop receives them: the main-channel messages of the
// music player (session, playback state, position, current track) and of a call ("CallState"),
// and the phone's music server that answers the track's and its album art's addresses.
//
// The track is a short tone made by ffmpeg when phonesim is built (`phonesim-tone.mp3` beside
// the executable); the art is a picture drawn here.
//
// Threads: the owner's thread.
#pragma once

#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QVariantMap>

namespace phonesim::phone {

class PhoneFileServer;

// "bytes=FROM-" or "bytes=FROM-TO" of a file of `size` bytes; false when it does not fit.
bool parseRange(const QByteArray& value, qint64 size, qint64& from, qint64& to);

// The phone port of the music server in track addresses over USB (reached through a forward).
inline constexpr quint16 kMusicPort = 6007;
inline const QString kTrackPath = QStringLiteral("/music/track.mp3");
inline const QString kArtPath = QStringLiteral("/music/art.png");

// Serves the track file at kTrackPath (with byte ranges, read from the file as it is sent) and
// the album art at kArtPath, and the offered files through the file server it is given; anything
// else is 404.
class PhoneMusicServer : public QObject {
    Q_OBJECT
public:
    explicit PhoneMusicServer(QString trackFile, QObject* parent = nullptr);
    bool listen();
    quint16 port() const { return server_.serverPort(); }
    const QString& trackFile() const { return trackFile_; }
    qint64 trackSize() const;
    static QByteArray artImage();
    // The phone's file server answers its own paths on this port (null: none).
    void setFileServer(PhoneFileServer* files) { files_ = files; }

signals:
    // One GET, with its path and the status it was answered with.
    void requested(const QString& path, int status);

private:
    void onConnection();
    void answer(class QTcpSocket* s, const QByteArray& head);

    QString trackFile_;
    PhoneFileServer* files_ = nullptr;
    QHash<QObject*, QByteArray> pending_;
    QTcpServer server_;
};

// The built tone (phonesim-tone.mp3 beside the running program, else the build's copy).
QString defaultTrackFile();

// "MusicMsgFromSrc" with a number: "MusicSessionState" (1 playing session, 3 ended),
// "MusicPlaybackState" (1 or 2 playing, 3 paused), "MusicPositionInfo" (milliseconds).
QVariantMap musicNumberMessage(const QString& subMessage, qint64 value);
// The current track ("LoomWireMusicData"): addresses on `base` ("http://ipaddr:PORT");
// `trackSize` the track's bytes. An empty base gives the track without an address (the desktop
// hides its panel).
QVariantMap musicTrackMessage(const QString& base, qint64 trackSize);
// "CallState" with State "Ringing", "Offhook" or "Idle".
QVariantMap callStateMessage(const QString& state);

}  // namespace phonesim::phone
