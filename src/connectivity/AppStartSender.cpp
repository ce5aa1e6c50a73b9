#include "connectivity/AppStartSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "conn/protocol_builder.h"
#include "foundation/VynDeskLogger.h"

namespace {

constexpr uint16_t kDefaultDaemonPort = 50912;
// The sender matches no answer by its id: it reads the one reply that follows each request.
constexpr uint32_t kVersionRequestId = 1;
constexpr int kVersionReplyMax = sizeof(_CONN_STACK_VERSION_RESP);

QByteArray bytesOf(const void* record, std::size_t size) {
    return QByteArray(static_cast<const char*>(record), qsizetype(size));
}

std::mutex g_instanceLock;
std::shared_ptr<AppStartSender> g_instance;

}  // namespace

uint16_t AppStartSender::daemonPort() {
    const char* env = std::getenv("TV_CONN_PORT");
    if (env && *env) {
        const long port = std::strtol(env, nullptr, 10);
        if (port > 0 && port < 65536) {
            return uint16_t(port);
        }
    }
    return kDefaultDaemonPort;
}

std::shared_ptr<AppStartSender> AppStartSender::sharedInstance() {
    std::lock_guard g(g_instanceLock);
    if (!g_instance) {
        g_instance = std::make_shared<AppStartSender>(daemonPort());
    }
    return g_instance;
}

void AppStartSender::destroyInstance() {
    std::shared_ptr<AppStartSender> gone;
    {
        std::lock_guard g(g_instanceLock);
        gone = std::move(g_instance);
    }
    if (gone) {
        gone->closeConnection();
    }
    // A caller that still holds it ends it with its last reference.
}

AppStartSender::AppStartSender(uint16_t port, int maxAttempts, std::chrono::milliseconds interval)
    : port_(port), maxAttempts_(maxAttempts), interval_(interval) {
    stopWake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    openConnectionWithPort(port_);
}

AppStartSender::~AppStartSender() {
    stopSending();
    closeConnection();  // wakes a loop blocked on the daemon's reply
    std::thread t;
    {
        std::lock_guard g(lock_);
        t = std::move(thread_);
    }
    if (t.joinable()) {
        t.join();
    }
    if (socket_desc_ >= 0) {
        ::close(socket_desc_);
    }
    if (stopWake_ >= 0) {
        ::close(stopWake_);
    }
}

QByteArray AppStartSender::versionRequest() {
    // Not ConnProtBuildVersionReq: that one takes its id from the counter of a stack's requests.
    _CONN_STACK_VERSION_REQ request{};
    ConnProtBuildHeader(&request.Header, CONN_STACK_MSG_VERSION, sizeof request);
    request.MessageType = CONN_STACK_MSG_TYPE_REQUEST;
    request.RequestId = kVersionRequestId;
    return bytesOf(&request, sizeof request);
}

QByteArray AppStartSender::appAttachedIndication(const QString& tag) {
    char indication[CONN_STACK_APP_ATTACHED_SHORT_SIZE];
    const QByteArray text = tag.toUtf8();
    ConnProtBuildAppAttachedInd(indication, text.constData(), std::size_t(text.size()));
    return bytesOf(indication, sizeof indication);
}

QString AppStartSender::applicationTag(const QTime& time) {
    return QStringLiteral("zur pc app start | ") + time.toString(QStringLiteral("HH:mm:ss"));
}

void AppStartSender::openConnectionWithPort(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        VYN_LOG("Could not create socket!!!!");
        return;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int old = -1;
    {
        std::lock_guard g(lock_);
        old = socket_desc_;
        socket_desc_ = fd;
    }
    if (old >= 0) {
        ::close(old);
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        VYN_LOG("Could not Connect to 127.0.0.1:%u!!!!", unsigned(port));
        isConnected_ = false;
        return;
    }
    shouldStopSending_ = false;
    isConnected_ = true;
}

void AppStartSender::closeConnection() {
    isConnected_ = false;
    std::lock_guard g(lock_);
    if (socket_desc_ >= 0) {
        const int result = ::shutdown(socket_desc_, SHUT_RDWR);
        VYN_LOG("Socket shutdown result %d", result);
    }
}

void AppStartSender::startSending() {
    // One start at a time, so that two callers on different threads start one loop.
    std::lock_guard starting(startLock_);
    if (isAlreadyRunningThread_ && !shouldStopSending_) {
        VYN_LOG("Thread is already running, not going to do anything");
        return;
    }
    // A loop that was told to stop may not have ended yet: a phone plugged in just after the last
    // one went (whose removal stopped the loop) must still be told that the application runs, so
    // this start waits for that loop to end and runs one of its own.
    std::thread finished;
    {
        std::lock_guard g(lock_);
        finished = std::move(thread_);  // an earlier loop that has ended
    }
    if (finished.joinable()) {
        finished.join();
    }
    isAlreadyRunningThread_ = true;
    if (!isConnected_) {
        VYN_LOG("Not connected lets try to open port again");
        openConnectionWithPort(port_);
    }
    shouldStopSending_ = false;
    std::uint64_t pending = 0;
    while (stopWake_ >= 0 && ::read(stopWake_, &pending, sizeof pending) > 0) {
        // an earlier loop's stop: this loop starts awake
    }
    if (!isConnected_) {
        VYN_LOG("Socket is not connected!!!!!");
        isAlreadyRunningThread_ = false;
        return;
    }
    std::lock_guard g(lock_);
    thread_ = std::thread([this] { sendingLoop(); });
}

void AppStartSender::stopSending() {
    {
        std::lock_guard g(waitLock_);
        shouldStopSending_ = true;
    }
    stopped_.notify_all();
    if (stopWake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopWake_, &one, sizeof one);
    }
}

void AppStartSender::sendingLoop() {
    if (!shouldStopSending_) {
        for (int attempt = 1; isConnected_ && attempt <= maxAttempts_; ++attempt) {
            const bool sent = sendZurStart();
            VYN_LOG("sendZurStart %s, attempt %d", sent ? "YES" : "NO", attempt);
            std::unique_lock l(waitLock_);
            if (stopped_.wait_for(l, interval_, [this] { return shouldStopSending_.load(); })) {
                break;
            }
        }
    }
    isAlreadyRunningThread_ = false;
}

bool AppStartSender::sendAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

bool AppStartSender::sendZurStart() {
    int fd = -1;
    {
        std::lock_guard g(lock_);
        fd = socket_desc_;
    }
    if (fd < 0 || !sendAll(fd, versionRequest())) {
        VYN_LOG("[VynDesk Connection] Failled to wrtie Version Data to socket %u!!!!!", unsigned(port_));
        isConnected_ = false;
        return false;
    }
    char reply[kVersionReplyMax + 1] = {};
    // A daemon that never answers would hold this thread for good: the wait ends on a stop too.
    pollfd waits[2] = {{fd, POLLIN, 0}, {stopWake_, POLLIN, 0}};
    int ready = -1;
    do {
        ready = ::poll(waits, stopWake_ >= 0 ? 2 : 1, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0 && (waits[1].revents & POLLIN) && !(waits[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        VYN_LOG("[VynDesk Connection] stopped while waiting for the answer from %u", unsigned(port_));
        return false;
    }
    ssize_t n = -1;
    do {
        n = ::recv(fd, reply, kVersionReplyMax, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        VYN_LOG("[VynDesk Connection] Failled to receive data from %u!!!!", unsigned(port_));
        isConnected_ = false;
        return false;
    }
    // Only logged: a short or foreign reply leaves zeros in the fields it did not reach.
    char version[sizeof(_CONN_STACK_VERSION_RESP::Version) + 1] = {};
    ConnProtCopyText(version, sizeof version, reply + offsetof(_CONN_STACK_VERSION_RESP, Version),
                     sizeof(_CONN_STACK_VERSION_RESP::Version));
    VYN_LOG("[VynDesk Connection] Protocol Major Version : %u",
            ConnProtLoadU32(reply + offsetof(_CONN_STACK_VERSION_RESP, Major)));
    VYN_LOG("[VynDesk Connection] Protocol Minor Version : %u",
            ConnProtLoadU32(reply + offsetof(_CONN_STACK_VERSION_RESP, Minor)));
    VYN_LOG("[VynDesk Connection] SWVersion : %s", version);
    const QString tag = applicationTag(QTime::currentTime());
    if (!sendAll(fd, appAttachedIndication(tag))) {
        VYN_LOG("[VynDesk Connection] Failled to send dc pc app start data to %u!!!!!", unsigned(port_));
        isConnected_ = false;
        return false;
    }
    VYN_LOG("[VynDesk Connection] sent APP_ATTACHED_IND. AppTag : %s", qPrintable(tag));
    return true;
}
