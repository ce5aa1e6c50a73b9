// A whole simulated phone in one process: on the simulated USB bus (the CONN role, its services
// reachable through the daemon's tunnels) and, when asked, on Wi-Fi at the loopback address at
// the phone's own ports, with the same services behind both: the main channel (pairing,
// terminal information, heartbeat, mode requests), the framed stream of a moving test picture
// with a frame counter and a tone, the EventShare receiver and the device event channel.
//
// Over USB every host connection to a phone port is carried to the service on its own local
// socket (the "forward" service of the CONN role); the device event channel's own messages to
// the desktop go to the address and port the desktop's connect request names.
//
// What the phone sees is reported as lines through `report` ("touch ...", "key ...", "idc ...",
// "paired", "plugged", "kms usb ...", "kms wifi ...", "open ...", "reply ...", "image ...", ...).
//
// Threads: the owner's thread runs the Qt objects; the bus, the link and the stream source have
// threads of their own and reach this object only through queued calls.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>

#include "phonesim/idc/PhoneIdc.h"
#include "phonesim/input/InputRecorder.h"
#include "phonesim/kms/PhoneKms.h"
#include "phonesim/mainchannel/PhoneMainChannel.h"
#include "phonesim/phone/LivePatternSource.h"
#include "phonesim/phone/PhoneFiles.h"
#include "phonesim/phone/PhoneMusic.h"
#include "phonesim/phone/PhoneNotifications.h"

namespace phonesim {
namespace wfd {
class WfdSource;
}
class SimUsbBusServer;
class SimUsbDevice;
namespace conn {
class PhoneConnLink;
}

namespace phone {

struct SimPhoneOptions {
    std::string busSocket;    // the simulated USB bus to serve; empty: no USB side
    std::string mtpFolder;    // the files the phone's MTP interface serves; empty: none
    bool wifi = false;        // the services at the phone's own ports on 127.0.0.1
    bool plugged = true;      // on the bus from the start
    bool askPassKey = false;  // the main channel asks for the pass key to be confirmed
    bool wfd = false;         // a Wi-Fi Display source (RTSP, RTP, UIBC) instead of the framed stream
    int width = 640, height = 360, fps = 30;  // the stream's frame: 16:9
    int bitrateKbps = 2500;
    bool sound = true;
    std::string captureLog;  // file that receives "frame N TAKEN SENT" per picture
    std::string streamOut;   // file that receives the encoded pictures as sent
    QString name = QStringLiteral("Simulated Phone");
    // The computer's host name followed by its MAC address text: the key of the hotspot answer.
    QByteArray hotspotKey;
    QString musicFile;       // the track the music server serves; empty: the built tone
    bool showInput = false;  // the keyboard/mouse channel's records show key codes and clipboard text
    QString kmsReceiveDir;   // where files the computer sends on the keyboard/mouse channel go; empty: none
};

// The phone's ports as the desktop addresses them.
inline constexpr quint16 kMainChannelPort = 15000;
inline constexpr quint16 kStreamPort = 7236;
inline constexpr quint16 kEventSharePort = 38300;
inline constexpr quint16 kIdcPort = 7246;
inline constexpr quint16 kUibcPort = 5000;
inline constexpr quint16 kKmsPort = kms::kMainPort;
inline constexpr quint16 kKmsFilePort = kms::kFilePort;

// The phone's end of a forwarded connection, owned by `parent` and not yet connected (the caller
// connects its handlers first, then connects it to the service on 127.0.0.1). Small writes leave
// at once (no Nagle): a forward holding a write back until the service's delayed acknowledgement
// came would add up to 40 ms to a connection whose service has just answered a request, the
// keyboard/mouse channel's first pointer moves after its start above all.
QTcpSocket* newLocalServiceSocket(QObject* parent);

class SimPhone : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void(const QString&)>;
    SimPhone(SimPhoneOptions options, Report report, QObject* parent = nullptr);
    ~SimPhone() override;

    bool start();
    void stop();

    // Commands.
    void plug();
    void unplug();
    void rotate();
    // The phone's screen-sharing state: "idle", "sink-work", "src-work", "multi-work".
    bool changeState(const QString& state);
    void pause(bool paused);
    void sendIdc(const QString& main, const QString& sub, const QString& type, const QString& parameter);
    // One command of the keyboard/mouse channel (PhoneKms::command), for the side the computer
    // reached last; an error text when it cannot be carried out.
    QString kmsCommand(const QByteArray& line);
    // Posts the notification record of `kind` (see notificationKinds) on the main channel, as a
    // list notification or a changed one; false for an unknown kind.
    bool sendNotification(const QString& kind, bool changed);
    // Reports the battery level (percent) on the main channel.
    void sendBattery(int level);
    // The user pastes on the phone: the main channel asks for the files on the computer's
    // clipboard, naming the phone's drag-and-drop id for them.
    void sendPasteRequest(qint64 dragDropId);
    // Where icon addresses point: "http://ipaddr:PORT", the image server's own port on Wi-Fi, the
    // phone port that the USB forward carries to it otherwise.
    QString imageBase() const;
    PhoneImageServer& images() { return *images_; }
    // The phone's music player and calls: "session N", "state N", "position MS", "track",
    // "track-none"; a call "Ringing", "Offhook" or "Idle". False for an unknown command.
    bool musicCommand(const QStringList& words);
    void sendCallState(const QString& state);
    // Where the track and its art are: "http://127.0.0.1:PORT", the music server's own port on
    // Wi-Fi, the phone port that the USB forward carries to it otherwise.
    QString musicBase() const;
    PhoneMusicServer& music() { return *music_; }
    // Offers files on the device event channel: the count, then the lists (several for more than
    // kFilesPerList files), their addresses on the phone's file port. False when the desktop's
    // channel is not known yet.
    bool offerFiles(const QList<PhoneFileEntry>& files);
    PhoneFileServer& files() { return *files_; }

    bool isPlugged() const { return plugged_; }
    // The framed stream's source (null with a Wi-Fi Display source).
    LivePatternSource* stream() { return stream_.get(); }
    bool isStreaming() const { return streaming_; }
    PhoneMainChannel& mainChannel() { return *mainChannel_; }
    PhoneIdc& idc() { return *idc_; }
    // The keyboard/mouse channel behind the USB forwards, and the one on Wi-Fi (null without
    // --wifi).
    kms::PhoneKms& kmsUsb() { return *kmsUsb_; }
    kms::PhoneKms* kmsWifi() { return kmsWifi_.get(); }
    quint16 localPortFor(quint16 phonePort) const;

private:
    // Bridge of forwarded connections (queued from the link's threads).
    void forwardOpened(quint32 conn, quint32 port);
    void forwardData(quint32 conn, const QByteArray& bytes);
    void forwardClosed(quint32 conn);
    void closeForwards();
    void pollEventShare();
    void pollUibc();
    bool startWfd();
    void stopWfd();
    void onWfdEvent(const QString& line);
    void streamingChanged(bool streaming);
    void reportSharingIfReady();
    void onIdcMessage(const PhoneIdcReceived& r);
    void say(const QString& line) {
        if (report_)
            report_(line);
    }

    SimPhoneOptions options_;
    Report report_;
    std::unique_ptr<PhoneMainChannel> mainChannel_;
    std::unique_ptr<PhoneIdc> idc_;
    std::unique_ptr<kms::PhoneKms> kmsUsb_;
    std::unique_ptr<kms::PhoneKms> kmsWifi_;
    kms::PhoneKms* kmsLast_ = nullptr;  // the side the computer connected to last
    std::unique_ptr<LivePatternSource> stream_;
    std::unique_ptr<InputRecorder> eventShare_;
    std::unique_ptr<PhoneImageServer> images_;
    std::unique_ptr<PhoneMusicServer> music_;
    std::unique_ptr<PhoneFileServer> files_;
    std::unique_ptr<SimUsbBusServer> bus_;
    std::shared_ptr<SimUsbDevice> device_;
    std::shared_ptr<conn::PhoneConnLink> link_;
    QHash<quint32, QPointer<QTcpSocket>> forwards_;
    QTimer eventSharePoll_;
    qsizetype eventShareSeen_ = 0;
    int eventShareConnections_ = 0;
    bool plugged_ = false;
    int rotation_ = 0;
    bool streaming_ = false;
    bool sharingAsked_ = false;  // the main channel asked for screen sharing
    bool idcConnected_ = false;  // the desktop's device event channel sent its connect request
    std::FILE* captureLog_ = nullptr;
    // The Wi-Fi Display source runs on a thread of its own and tells what happens as lines on a
    // pipe, read here.
    std::unique_ptr<wfd::WfdSource> wfd_;
    std::thread wfdThread_;
    std::FILE* wfdEventsOut_ = nullptr;
    int wfdEventsIn_ = -1;
    std::unique_ptr<QSocketNotifier> wfdEvents_;
    QByteArray wfdPending_;
    std::unique_ptr<InputRecorder> uibc_;
    int uibcConnections_ = 0;
    std::size_t uibcSeen_ = 0;
};

}  // namespace phone
}  // namespace phonesim
