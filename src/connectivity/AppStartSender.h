// Tells a freshly plugged phone that the application runs: over its own TCP connection to the
// USB connection daemon it sends, again and again, a CONN VERSION request followed by an
// APP_ATTACHED indication carrying the application's tag, which the daemon relays to every
// attached phone. The phone's answer reaches the connectivity operator through the library,
// which then stops the sender. The sender knows nothing about phones.
//
// Wire (every integer a little-endian u32):
//   VERSION request, 20 bytes:       "CONN" | MessageId 2  | MessageLength 20  | MessageType 1 | RequestId 1
//   APP_ATTACHED indication, 272 B:  "CONN" | MessageId 12 | MessageLength 272 | MessageType 3 | AppTag[256]
//   (AppTag: UTF-8 text, a zero byte, the rest of the field zero)
//
// Threads: startSending, stopSending and destroyInstance may be called from any thread (the
// main thread, the library's notifier thread, the operator's background thread); the sending
// loop runs on a thread of the sender's own. Connecting and receiving block the calling thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class AppStartSender {
public:
    static constexpr int kMaxAttempts = 120;
    static constexpr std::chrono::milliseconds kInterval{500};

    // The process-wide sender, connected to the daemon's port (TV_CONN_PORT, else 50912) when
    // first made.
    static std::shared_ptr<AppStartSender> sharedInstance();
    // Closes and forgets the process-wide sender; the next sharedInstance() connects anew.
    static void destroyInstance();
    // The daemon's local port as the library sees it.
    static uint16_t daemonPort();

    explicit AppStartSender(uint16_t port, int maxAttempts = kMaxAttempts,
                            std::chrono::milliseconds interval = kInterval);
    ~AppStartSender();
    AppStartSender(const AppStartSender&) = delete;
    AppStartSender& operator=(const AppStartSender&) = delete;

    // Starts the sending loop unless one runs. A loop that was told to stop and has not ended yet
    // does not count: the start waits for it and runs a loop of its own.
    void startSending();
    // Ends the loop, also while it waits for the daemon's answer; sends nothing more.
    void stopSending();
    // One attempt: VERSION request, its reply, the indication. False when the link is lost (marked
    // so) or a stop came while it waited for the reply.
    bool sendZurStart();
    void closeConnection();

    bool isConnected() const { return isConnected_.load(); }
    bool isAlreadyRunningThread() const { return isAlreadyRunningThread_.load(); }

    static QByteArray versionRequest();
    static QByteArray appAttachedIndication(const QString& tag);
    // "zur pc app start | HH:mm:ss" of the given local time.
    static QString applicationTag(const QTime& time);

private:
    void openConnectionWithPort(uint16_t port);
    void sendingLoop();
    bool sendAll(int fd, const QByteArray& bytes);

    const uint16_t port_;
    const int maxAttempts_;
    const std::chrono::milliseconds interval_;

    std::mutex startLock_;  // held by a start from its check to the new loop's launch
    std::mutex lock_;       // guards socket_desc_ (its replacement and closing) and thread_
    int socket_desc_ = -1;
    std::thread thread_;

    std::atomic<bool> isConnected_{false};
    std::atomic<bool> shouldStopSending_{false};
    std::atomic<bool> isAlreadyRunningThread_{false};
    std::mutex waitLock_;
    std::condition_variable stopped_;
    // Readable once a stop is asked: wakes a loop that waits for the daemon's answer.
    int stopWake_ = -1;
};
