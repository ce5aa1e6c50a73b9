// tl_conn_service2, the USB connection daemon: finds phones on USB, speaks CONN with each over
// its bulk pipes, tunnels the phone's ports to sockets on 127.0.0.1 and serves the connection
// library and the application on 127.0.0.1:50912.
//
// This header holds the one process-wide record `Global` that every part of the daemon works
// on, the compiled-in settings, and the process life cycle (start-up, goodbye, clean-up).
// Threads: the main thread only starts, waits for the goodbye and stops; the local server has
// one dispatcher thread; the USB layer has its own threads (connsvc_usb.h).
// Lock order: the phone list before the client list; a phone's tunnel list before a tunnel's
// connection list; a connection's send-queue lock alone. No lock is held across a wait.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "conn/event_object.h"
#include "conn/protocol_builder.h"
#include "conn/pxtrace.h"
#include "conn/request_item.h"
#include "platform/usb/UsbWorkerThread.h"

struct _CONNSVC_USB_DEVICE;
struct _CONNSVC_SERVICE_CONNECTION;

// Status codes of the daemon's own, beside the library's CONN_ERROR_* (conn_types.h); they stay
// inside the daemon and its log.
inline constexpr long CONNSVC_ERROR_FAILED = -1;           // what failed is in the log line before
inline constexpr long CONNSVC_ERROR_INVALID_MESSAGE = -6;  // a message the parser refused
inline constexpr long CONNSVC_ERROR_DEVICE_STATE = -11;    // the phone is not in a state for it
inline constexpr long CONNSVC_ERROR_QUEUE_FULL = -19;      // no room in the phone's queue

// Log areas of the daemon.
enum : unsigned long {
    CONNSVC_AREA_GENERAL = 1,
    CONNSVC_AREA_DATA = 2,
    CONNSVC_AREA_SERVICE = 8,
    CONNSVC_AREA_SETTING = 16,
    CONNSVC_AREA_SOCKET = 32,
    CONNSVC_AREA_USB = 64,
    CONNSVC_AREA_USBIO = 128,
};

// The line names the function it is written in, from a lambda the function that holds it.
#define CSLOG(area, level, ...) DbgOut((area), (level), __PRETTY_FUNCTION__, __LINE__, false, __VA_ARGS__)

inline constexpr const char* kConnsvcFileVersion = "2.6.9.0";
// The lock file lies in the user's runtime folder ($XDG_RUNTIME_DIR, /run/user/<uid>): the
// daemon is the user's service, and a fixed name in a folder every user writes to could be
// taken or held by another user first.
inline constexpr const char* kConnsvcLockFileName = "tl_conn_service2.pid";
inline constexpr const char* kConnsvcRuntimeDirEnv = "XDG_RUNTIME_DIR";
inline constexpr std::uint16_t kConnsvcDefaultPort = 50912;
// Tests run several daemons side by side: the port and the lock file can be moved.
inline constexpr const char* kConnsvcPortEnv = "TV_CONN_PORT";
inline constexpr const char* kConnsvcLockFileEnv = "TV_CONN_LOCKFILE";

struct _CONNSVC_SETTINGS {
    std::string UsbGadgetName;
    std::string MainListenAddr;
    std::uint32_t MainListenPort = 0;
    std::string DataListenAddr;
    std::uint64_t RequestTimeoutMS = 0;
    std::int32_t UsbDeviceOSType = 0;
    std::int32_t KeepAliveTimeoutMS = 0;
    std::int32_t SocketBufferSize = 0;
    std::int32_t UsbBufferSize = 0;
    std::int32_t UsbGadgetTransferSize = 0;
    std::int64_t UsbWriteQueueHigh = 0;
    std::int64_t UsbWriteQueueLow = 0;
    std::int32_t TcpConnectionMaxCount = 0;
    std::int32_t UdpConnectionMaxCount = 0;
    std::int32_t UsbWriteQueueSize = 0;
    std::int32_t UsbReadQueueSize = 0;
    std::int32_t TcpSocketSendBufSize = 0;
    std::int32_t TcpSocketRecvBufSize = 0;
    std::int32_t UdpSocketSendBufSize = 0;
    std::int32_t UdpSocketRecvBufSize = 0;
    std::int32_t UsbTcpSendingBytesHigh = 0;
    std::int32_t UsbTcpSendingBytesLow = 0;
    std::int32_t UsbUdpSendingBytesHigh = 0;
    std::int32_t UsbUdpSendingBytesLow = 0;
    std::int32_t TcpAcceptMaxCount = 0;
    // The local port lies in the range the kernel hands to outgoing connections: while one of
    // another program holds it (no listener), the bind is tried again, first after
    // ListenRetryFirstMS, each wait twice the last up to ListenRetryLongestMS, until
    // ListenRetryTotalMS have passed. The total outlasts a closed connection's 60 s time-wait.
    std::uint32_t ListenRetryFirstMS = 0;
    std::uint32_t ListenRetryLongestMS = 0;
    std::uint32_t ListenRetryTotalMS = 0;
};

// A one-thread asio dispatcher with the work item that keeps it running while idle.
struct ConnsvcDispatcher {
    boost::asio::io_context IoContext;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> Work;
    std::thread Thread;

    void start(const char* name);
    void stop();
};

class ConnsvcUsbHost;

struct _CONNSVC_USB {
    std::atomic<std::int32_t> UsbState{0};
    std::int32_t hUSBIocp = 0;
    std::vector<std::shared_ptr<_CONNSVC_USB_DEVICE>> UsbDeviceList;
    std::mutex UsbDeviceListLock;
    _EVENT_ITEM PauseEvent;
    ConnsvcDispatcher UsbCompletionIoService;  // keep-alive timers
    ConnsvcDispatcher UsbIoService;            // work posted by a phone's DEVICE_ATTACHED
    // Attach and detach events run here one at a time, in arrival order (creation and the
    // hand-shake at creation included). Bulk transfer completions of a phone's pipes run on the
    // USB backend's own thread; the completion thread serves the other handles (descriptor reads).
    usb::UsbWorkerThread NotificationRunLoop;
    usb::UsbWorkerThread CompletionRunLoop;
    bool bSupportIoctl = false;
    std::atomic<std::uint32_t> DeviceId{1000};
    std::shared_ptr<ConnsvcUsbHost> Host;
};

struct _CONNSVC_SERVICE {
    std::atomic<std::int32_t> ServiceState{0};
    std::vector<std::shared_ptr<_CONNSVC_SERVICE_CONNECTION>> ServiceConnectionList;
    std::mutex ServiceConnectionListLock;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> pServiceListenSocketAcceptor;
    std::shared_ptr<boost::asio::ip::tcp::endpoint> pServiceListenSocketEndpoint;
    ConnsvcDispatcher IoService;
    std::atomic<std::uint16_t> CurrentConnectionIdValue{1000};
    std::atomic<std::uint16_t> CurrentCfgIdValue{1000};
    std::atomic<bool> bDeviceScanEnabled{false};
    std::atomic<std::uint32_t> UdpQueuePushCount{0};
    std::atomic<std::uint32_t> UdpQueuePullCount{0};
    std::atomic<std::uint32_t> UdpOnSendCount{0};
    std::atomic<std::uint32_t> UdpOnSendFailCount{0};
    std::atomic<std::uint32_t> UdpPreQueuePushCount{0};
    // Binds of the local port refused because an outgoing connection held it, in this start.
    std::atomic<std::uint32_t> ListenRetries{0};
};

struct _CONNSVC_GLOBAL_DATA {
    _CONNSVC_SETTINGS Settings;
    _CONNSVC_USB Usb;
    _CONNSVC_SERVICE Service;
    bool bRegisterNotification = false;
    _EVENT_ITEM GoodbyeEvent;
    char SelfSuid[64] = {};
    char SelfModelName[64] = {};
    char SelfFileVersion[64] = {};
    // Why the last start failed, in words for the person starting the daemon: what holds
    // "127.0.0.1:50912" and what to do about it; empty when it did not fail or the reason is
    // only in the log.
    std::string StartupFailure;
};

extern _CONNSVC_GLOBAL_DATA Global;

// Process life cycle.
long Connsvc_Startup();
void Connsvc_Cleanup();
long Connsvc_GlobalsInit();
void Connsvc_GlobalsDeinit();
void Connsvc_Settings_ConfigRead();
void Connsvc_SayGoodbye();
void Connsvc_WaitGoodbye();

// The daemon's entry (tl_conn_service2's main) and its pieces.
int Connsvc_Main(int argc, char** argv);
int ProcessArgument(const std::vector<std::string>& arguments);
// The single-instance lock: 0 when this process holds it now; -1 when another instance holds
// it; -2 when the lock file cannot be opened or locked (`failure` says why). Both failures stop
// the daemon: without the lock a second instance would run unchecked.
int check_duplication(const char* path, std::string* failure);
// Where the lock file is: TV_CONN_LOCKFILE when set, else kConnsvcLockFileName in
// $XDG_RUNTIME_DIR. Empty, with `failure` saying why, when neither names a place.
std::string Connsvc_LockFilePath(std::string* failure);
void child_handler(int signal);
