// The phone's side of the keyboard/mouse channel: it accepts the computer's main connection (phone
// port 30830) and file connection (30831), and on Wi-Fi takes pointer datagrams (UDP 30829). It
// answers confirm-connected (the computer sends it over USB) and runs the server role of the key
// exchange (on Wi-Fi), answers the terminal-information and feature-list requests, sends the
// display resolution once the channel is up, a heartbeat every second, and on command the
// phone's notifications (display changed, pointer cursor, pointer speed), clipboard text in
// 512-byte segments and any JSON or raw bytes. Every message it receives is recorded with the
// time it was complete (see recordLine for the printed form).
//
// It reacts to what arrives rather than to how it is reached: the same object serves a USB
// forward (no key exchange) and Wi-Fi (key exchange, then protected keys, buffers and file data).
//
// Misbehaviour on command, for the computer's defences: a connection closed mid-message, a length
// field below 4, a fixed-layout message with a short payload, wrong key-exchange answers or none,
// and silence (no heartbeat, no answer, nothing sent, while the connection stays open).
//
// The wire format and the crypto are its own (PhoneKmsWire, PhoneKmsKeyExchange).
//
// Threads: one QObject on the thread that runs its event loop.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <memory>
#include <optional>

#include "phonesim/kms/PhoneKmsKeyExchange.h"
#include "phonesim/kms/PhoneKmsWire.h"

class QTcpSocket;
class QJsonObject;

namespace phonesim::kms {

struct PhoneKmsOptions {
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 mainPort = 0;       // 0: a free port
    quint16 filePort = 0;       // 0: a free port
    quint16 pointerPort = 0;    // 0: a free port
    bool pointerSocket = true;  // take pointer datagrams (Wi-Fi); a USB forward has none
    // The computer's MAC address text, which the Wi-Fi pass code is derived from. Empty: the
    // hardware address of the local interface that holds the computer's address (the simulated
    // phone runs on the computer's own machine).
    QString computerMac;
    int width = 1080;
    int height = 2340;
    QStringList features = {QStringLiteral("KMS_FT_SUPPORTED")};
    int heartbeatMs = 1000;  // 0: no heartbeat
    bool showInput = false;  // records show key codes and clipboard text
    // Where files from the computer are written (their relative names kept); empty: they are
    // received, checked and counted only.
    QString receiveDir;
    // Whether each file from the computer gets its SHA-256 in the record; without it (benchmarks,
    // which look at sizes only) the record shows "sha256=-" and the phone spends nothing on it.
    bool hashFiles = true;
    int fileChunk = 16384;  // bytes of file data per message the phone sends
};

// One file the phone received whole.
struct PhoneKmsReceivedFile {
    QString name;  // relative to the transfer's root
    qint64 size = 0;
    QByteArray sha256;  // hex
};

// One message the phone received.
struct PhoneKmsReceived {
    qint64 steadyNs = 0;  // std::chrono::steady_clock when the message was complete
    QByteArray channel;   // "main", "file" or "udp"
    bool encrypted = false;
    Packet packet;
    qint64 openedNs = 0;  // a protected message: when it had been decrypted; else 0
};

class PhoneKms : public QObject {
    Q_OBJECT
public:
    explicit PhoneKms(PhoneKmsOptions options, QObject* parent = nullptr);
    ~PhoneKms() override;

    bool listen();
    QString listenError() const { return listenError_; }
    void stop();
    quint16 mainPort() const { return mainServer_.serverPort(); }
    quint16 filePort() const { return fileServer_.serverPort(); }
    quint16 pointerPort() const { return udp_ ? udp_->localPort() : 0; }

    // Carries out one command line (kCommandHelp); an error text when it cannot.
    QString command(const QByteArray& line);
    static const char* commandHelp();

    // The main connection is up and, on Wi-Fi, the key exchange finished.
    bool isChannelUp() const { return channelUp_; }
    bool hasMainConnection() const;
    bool isKeyExchanged() const { return exchange_ && exchange_->isKeyExchanged(); }
    // Every message received, in order, but the file channel's data messages (their bytes go to the
    // receive folder and into each file's record; a large upload would otherwise be held twice).
    const QList<PhoneKmsReceived>& received() const { return received_; }
    // Texts completed in the request and response streams and clipboard texts, in order.
    const QList<QByteArray>& requestTexts() const { return requestTexts_; }
    const QList<QByteArray>& responseTexts() const { return responseTexts_; }
    const QList<QByteArray>& clipboardTexts() const { return clipboardTexts_; }
    const QList<PhoneKmsReceivedFile>& receivedFiles() const;

    // Sending (each dropped while the phone is silent or has no main connection).
    void sendResolution(int width, int height, bool landscape, bool protect = false);
    void sendRequestJson(const QByteArray& json);
    void sendResponseJson(const QByteArray& json);
    void sendClipboard(const QByteArray& text);
    void sendRaw(const QByteArray& bytes);

signals:
    // One record line (the printed form of everything the phone saw or did).
    void recordLine(const QByteArray& line);
    void messageReceived(const PhoneKmsReceived& message);

private:
    struct Connection;
    struct FileChannel;
    // The file channel's part (PhoneKmsFiles.cpp).
    void onFileMessage(const QByteArray& line, const Packet& p);
    // A file status message while a file is being received; `backing`, where given, is the array
    // `payload` lies in, which the hash then shares instead of copying the bytes.
    void onFileData(QByteArrayView payload, const QByteArray* backing = nullptr);
    void onInitFileTransferRequest(const QJsonObject& request);
    void onInitFileTransferResponse(const QJsonObject& response);
    // The computer asks for one file of a drag by its name.
    void onSendMeNextFile(const QJsonObject& notice);
    // Null when the command is not one of the file channel's; else its error text (empty: done).
    std::optional<QString> fileCommand(const QList<QByteArray>& words);
    void sendNextFileData();
    bool writeFile(const QByteArray& packet);
    void accept(QTcpServer& server, const QByteArray& channel);
    void readConnection(Connection& c);
    void readDatagrams();
    void dispatch(const QByteArray& channel, const Packet& p, bool encrypted, qint64 ns, qint64 openedNs = 0);
    void onKeyExchange(const QByteArray& payload);
    void onText(const QByteArray& stream, const QByteArray& text, qint64 ns);
    void answerRequest(const QJsonObject& request);
    void channelIsUp();
    void writeMain(const QByteArray& packet, bool protect = false);
    // False when nothing could be sent (no connection, or the phone is silent).
    bool sendSegmented(quint8 startType, const QByteArray& text);
    void record(const QByteArray& line);
    QByteArray passCode() const;
    void closeConnections();

    PhoneKmsOptions options_;
    QTcpServer mainServer_;
    QTcpServer fileServer_;
    std::unique_ptr<QUdpSocket> udp_;
    QString listenError_;
    std::unique_ptr<Connection> main_;
    std::unique_ptr<Connection> file_;
    std::unique_ptr<PhoneKmsKeyExchange> exchange_;
    PhoneKmsKeyExchange::Fault fault_ = PhoneKmsKeyExchange::Fault::None;
    bool kexSilent_ = false;
    bool silent_ = false;
    bool channelUp_ = false;
    QTimer heartbeat_;
    SegmentAssembly requestAssembly_;
    SegmentAssembly responseAssembly_;
    SegmentAssembly clipboardAssembly_;
    quint32 nextRequestId_ = 1;
    QList<PhoneKmsReceived> received_;
    QList<QByteArray> requestTexts_;
    QList<QByteArray> responseTexts_;
    QList<QByteArray> clipboardTexts_;
    std::unique_ptr<FileChannel> files_;
};

}  // namespace phonesim::kms

namespace phonesim {
// `phonesim kms ...`: the phone's keyboard/mouse channel as a process.
int runKms(int argc, char** argv);
}  // namespace phonesim
