// The files the phone offers in screen-sharing mode: the lists it announces on the device event
// channel and its file server that answers their addresses ("/files/<index>" on the phone's file
// port, 6007, the same server as the music track's).
//
// A file's bytes are made, not stored: the byte at offset i is `contentByte(i)`, a pattern whose
// period (251) is prime to every chunk size, so a body written at the wrong offset (a whole body
// appended after a partial one) never matches. 100 MiB cost no memory and no disk.
//
// Misbehaviour on command, for the desktop's defences: a 404, a body that stops short, a body
// without a length, a slow body, a server that ignores byte ranges; names with "../" and lists of
// hundreds of files split over several messages are a matter of what is offered.
//
// Threads: the owner's thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace phonesim::phone {

inline const QString kFilesPath = QStringLiteral("/files/");
// The most entries the phone puts in one list message; longer lists go in several.
inline constexpr int kFilesPerList = 100;
// How many bytes short a short body stops.
inline constexpr qint64 kShortBy = 10;

struct PhoneFileEntry {
    QString name;  // as announced ("fn="), taken as it is: it may hold "../"
    qint64 size = 0;
    bool announceSize = true;  // "size=" in the announcement
    // The name travels in the address's path instead ("/files/<index>/<name>", percent-escaped as
    // an address's path is), with no query: no title and no size.
    bool nameInAddress = false;
};

enum class PhoneFileMode {
    Whole,        // 200 with a length (206 for a range)
    NotFound,     // 404 with a short error page as its body
    Short,        // the full length announced, the connection closed kShortBy bytes early
    NoLength,     // no Content-Length: the body ends when the connection closes
    Slow,         // 1 KiB every 20 ms
    IgnoreRange,  // a range request answered 200 with the whole body
    Held,         // the head, then the body as Slow once `release` is called (at once after it)
};

class PhoneFileServer : public QObject {
    Q_OBJECT
public:
    explicit PhoneFileServer(QObject* parent = nullptr);

    // A listener of its own on 127.0.0.1 (tests); the phone serves through its music server.
    bool listen();
    quint16 port() const { return server_.serverPort(); }

    void setFiles(QList<PhoneFileEntry> files) { files_ = std::move(files); }
    const QList<PhoneFileEntry>& files() const { return files_; }
    // Every answer from now on misbehaves as `mode`.
    void setMode(PhoneFileMode mode);
    // The next answers misbehave as `sequence` says, one each; the ones after are Whole.
    void setModes(QList<PhoneFileMode> sequence);
    static bool modeFromName(const QString& name, PhoneFileMode* mode);
    // The held answers' bodies start to go, and so do those of held answers after it (until the
    // next setMode or setModes): the release may come before the request it is meant for.
    void release();

    static char contentByte(qint64 offset) { return char(offset % 251); }
    static QByteArray content(qint64 from, qint64 length);

    // The list messages' parameters for the files at `base` ("http://host:port"): one text per
    // message, at most kFilesPerList entries each, pieces joined with "/&%/&%".
    QStringList announcements(const QString& base) const;

    // Answers one request whose head (up to the blank line) is `head`; false when the path is not
    // one of the file server's (the socket is left alone then).
    bool answer(QTcpSocket* socket, const QByteArray& head);

signals:
    // One request: its path, its Range header (empty when none) and the status it got.
    void requested(const QString& path, const QByteArray& range, int status);

private:
    void onConnection();
    // The answer's mode for a request ("PATH RANGE").
    PhoneFileMode takeMode(const QByteArray& request);

    QList<PhoneFileEntry> files_;
    PhoneFileMode mode_ = PhoneFileMode::Whole;  // once `sequence_` is used up
    QList<PhoneFileMode> sequence_;
    QByteArray lastRequest_;
    PhoneFileMode lastMode_ = PhoneFileMode::Whole;
    QList<QPointer<QTimer>> held_;
    bool released_ = false;
    QTcpServer server_;
};

}  // namespace phonesim::phone
