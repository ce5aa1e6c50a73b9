// The daemon's USB layer: the record of one attached phone, its two byte rings with a writer and
// a reader thread, the detection of phones, the hand-shake and keep-alive, and the dispatch of
// the phone's messages.
//
// Threads that touch a phone: the notification thread (creation, hand-shake at creation,
// removal), the USB backend's own thread (transfer completions; they never block: a completion
// that hands the phone's DATA on itself also sends its answers and reads the pipe again, which
// the backends take without waiting), the phone's writer and reader threads (handlers of the
// phone's other messages run on the reader, which also submits the pipe's reads again; producers
// submit writes themselves while the pipe has room), the
// keep-alive dispatcher (timers), the USB work dispatcher (hand-shake after DEVICE_ATTACHED) and
// the local server's dispatcher (relays and tunnels; they never wait on a phone's write queue).
#pragma once

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "conn/conn_parser.h"
#include "conndaemon/connsvc_global.h"
#include "conndaemon/connsvc_iousbif.h"
#include "conndaemon/connsvc_usb_queue.h"

struct _CONNSVC_DATA_TCP_CONFIG;
struct _CONNSVC_DATA_UDP_CONFIG;

// `DeviceState`.
enum STRUCT_STATE : std::int32_t {
    STRUCT_STATE_UNSTABLE = 0,  // the daemon's hand-shake failed or was not done
    STRUCT_STATE_CREATED = 1,
    STRUCT_STATE_STABLE = 2,
    STRUCT_STATE_DYING = 3,
};

enum CONN_USB_PIPE_TYPE : int { CONN_USB_PIPE_BULK_IN = 1, CONN_USB_PIPE_BULK_OUT = 2 };

struct _IOUSBInterfaceContext {
    std::shared_ptr<ConnsvcUsbInterface> UsbInterface;
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::uint32_t LocationId = 0;
    std::uint8_t InterfaceNumber = 0;
    std::uint8_t PipeRefOut = 0;
    std::uint8_t PipeRefIn = 0;
};

// A message waiting for room in a phone's write queue on behalf of a producer that must not
// block (the local server's dispatcher, the keep-alive dispatcher).
struct ConnsvcPendingWrite {
    std::vector<std::uint8_t> Message;
    std::function<void(long status)> Done;  // posted to the local server's dispatcher; may be empty
};

// A bulk-IN transfer whose bytes did not fit the read ring: it waits, with its data, until the
// reader has made room, and only then is the pipe read again.
struct ConnsvcParkedRead {
    std::vector<std::uint8_t> Buffer;
    std::size_t Transferred = 0;
};

struct _CONNSVC_USB_DEVICE {
    char Suid[64] = {};
    char ModelName[64] = {};
    char Version[64] = {};
    char iSerialNumber[64] = {};
    char DevName[256] = {};
    char devicePath[256] = {};
    std::shared_ptr<_IOUSBInterfaceContext> hDevice;
    std::mutex hDeviceLock;  // guards the hDevice reference itself
    std::atomic<std::int32_t> DeviceState{STRUCT_STATE_CREATED};

    std::vector<std::shared_ptr<_CONNSVC_DATA_TCP_CONFIG>> TcpConfigList;
    std::mutex TcpConfigListLock;
    std::vector<std::shared_ptr<_CONNSVC_DATA_UDP_CONFIG>> UdpConfigList;
    std::mutex UdpConfigListLock;

    std::shared_ptr<boost::asio::steady_timer> pKeepAliveTimer;
    std::mutex KeepAliveTimerLock;
    std::atomic<bool> KeepAliveEchoed{false};
    std::atomic<bool> KeepAliveReceived{false};
    std::atomic<bool> BusyIO{false};

    std::int32_t Id = 0;
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::uint32_t LocationId = 0;
    std::uint8_t InterfaceNumber = 0;

    std::thread UsbWriteThread;
    ConnsvcByteRing UsbWriteQueue;
    std::mutex UsbWriteQueueLock;  // guards UsbWriteQueue and UsbWritePending
    std::deque<ConnsvcPendingWrite> UsbWritePending;
    std::size_t UsbWritePendingBytes = 0;
    // Batch buffers back from finished bulk-OUT transfers, used again for the next batches.
    std::vector<std::vector<std::uint8_t>> UsbWriteSpare;  // guarded by UsbWriteQueueLock
    // Held while a batch is pulled from the ring and submitted (the writer thread, or a producer
    // sending into an idle pipe), so that batches reach the pipe in ring order.
    std::mutex UsbWriteSendLock;
    _EVENT_ITEM UsbWriteQueueEvent;
    _EVENT_ITEM UsbWriteQueueAvailableEvent;
    std::int32_t UsbWriteQueueCount = 0;
    std::atomic<std::int32_t> UsbWriteCount{0};
    std::atomic<std::uint64_t> UsbWriteBytes{0};      // handed to the pipe
    std::atomic<std::uint64_t> UsbWriteBytesDone{0};  // completed by the pipe
    // A read completion queued answers behind a backlog it leaves to the reader (see
    // kMaxSentFromReadCompletion): the reader, which it wakes, sends them.
    std::atomic<bool> UsbWriteLeftForReader{false};

    std::thread UsbReadThread;
    ConnsvcByteRing UsbReadQueue;
    std::mutex UsbReadQueueLock;  // guards UsbReadQueue, UsbReadParked and UsbReadIdle
    std::deque<ConnsvcParkedRead> UsbReadParked;
    // Buffers of bulk-IN transfers whose bytes are in the ring: the reader, woken for those bytes
    // anyway, reads the pipe again with them.
    std::vector<std::vector<std::uint8_t>> UsbReadIdle;
    // Someone is cutting messages from the pipe's bytes and handling them: the reader, or a read
    // completion handing on a transfer of DATA itself while the ring and the reader are idle.
    // One at a time, so that the phone's messages are handled in the order they came.
    bool UsbReadHandling = false;  // guarded by UsbReadQueueLock
    _EVENT_ITEM UsbReadQueueEvent;
    _EVENT_ITEM UsbReadQueueAvailableEvent;
    std::int32_t UsbReadQueueCount = 0;
    std::atomic<std::int32_t> UsbReadCount{0};
    std::atomic<bool> bThreadsStop{false};

    _REQUEST_ITEM_LIST RequestItemList;
    std::int32_t UsbDeviceSpeed = 0;
    std::int32_t UsbBulkInMaxPacketSize = 0;
    std::int32_t UsbBulkOutMaxPacketSize = 0;

    CONN_CONFIGURATION Configuration{};
    std::mutex ConfigurationLock;  // guards Configuration against torn reads

    std::int32_t ReadyState = 0;
    std::mutex ReadyLock;
    // The whole indication (SavedAppAttachedLength bytes), null when none.
    std::unique_ptr<std::uint8_t[]> SavedAppAttached;
    std::uint32_t SavedAppAttachedLength = 0;

    std::atomic<std::int32_t> bReading{0};
    std::mutex ReadingLock;
    std::int32_t ReadAsyncCount = 2;

    // Set by a keep-alive reset: the clients were told the phone went offline.
    std::atomic<bool> bReportedOffline{false};

    ~_CONNSVC_USB_DEVICE();
};

using ConnsvcUsbDevicePtr = std::shared_ptr<_CONNSVC_USB_DEVICE>;

// The phone identifiers.
std::uint16_t Connsvc_USB_VendorId();
bool Connsvc_USB_IsPhoneProduct(std::uint16_t productId);

// ---- detection (connsvc_usb.cpp) -------------------------------------------------------
long Connsvc_USB_Init();
void Connsvc_USB_Deinit();
long Connsvc_USB_Prepare();
long Connsvc_USB_RegisterNotification(int flag);
void Connsvc_USB_DeviceNotificationThread(int type, std::string devName);
void Connsvc_USB_DeviceArrivalEvent(std::string devName);
void Connsvc_USB_DeviceRemovedEvent(std::string devName);
long Connsvc_USB_EnumDevice();
long Connsvc_USB_GetDevName(int index, std::string& devName);
long Connsvc_USB_EnumDevName(short productId, std::vector<std::string>& names);
long Connsvc_USB_DeviceCreate(std::string devName, ConnsvcUsbDevicePtr* device);
long Connsvc_USB_GetInfo(std::string devName, ConnsvcUsbDevicePtr device);
ConnsvcUsbDevicePtr Connsvc_USB_DeviceFindByDevName(std::string devName);
ConnsvcUsbDevicePtr Connsvc_USB_DeviceFindBySuid(std::string suid);
ConnsvcUsbDevicePtr Connsvc_USB_DeviceFindByHandle(std::shared_ptr<_IOUSBInterfaceContext> handle);
void Connsvc_USB_DeviceRemove(ConnsvcUsbDevicePtr device);  // caller holds the list lock
void Connsvc_USB_DeviceCloseAll();
// DevName text: "\\?\USB#VID_%04x&PID_%04x&LID_0x%08x&INB_0x%02x&".
std::string Connsvc_USB_MakeDevName(std::uint16_t vid, std::uint16_t pid, std::uint32_t locationId,
                                    std::uint8_t interfaceNumber);
bool Connsvc_USB_ParseDevName(const std::string& devName, std::uint16_t* vid, std::uint16_t* pid,
                              std::uint32_t* locationId, std::uint8_t* interfaceNumber);
int Connsvc_USB_Util_GetDeviceSpeed(const std::string& devName);
int Connsvc_USB_Util_GetMaxPacketSize(const std::string& devName, int pipeType);
long Connsvc_USB_Util_GetUSBSerialNumber(const std::string& devName, char* serial);
// The serial text from a raw string descriptor: the low byte of each UTF-16 unit, at most 63.
void Connsvc_USB_Util_SerialFromDescriptor(const std::uint8_t* descriptor, std::size_t got, char* serial);

// ---- transport (connsvc_usb_transport.cpp) ---------------------------------------------
long Connsvc_USB_DeviceNew(std::string devName, ConnsvcUsbDevicePtr* device);
std::shared_ptr<_IOUSBInterfaceContext> Connsvc_USB_HandleOpen(std::string devName, long* error);
void Connsvc_USB_HandleClose(std::shared_ptr<_IOUSBInterfaceContext>& handle);
long Connsvc_USB_HandleReopen(ConnsvcUsbDevicePtr device);
long Connsvc_USB_QueuePush(_CONNSVC_USB_DEVICE* device, ConnsvcByteRing& ring, std::mutex& lock,
                           const std::uint8_t* data, int length);
long Connsvc_USB_QueuePullMsg(_CONNSVC_USB_DEVICE* device, ConnsvcByteRing& ring, std::mutex& lock,
                              std::uint8_t* buffer, int bufferLength, int* messageLength);
void Connsvc_USB_QueueClear(_CONNSVC_USB_DEVICE* device, ConnsvcByteRing& ring, std::mutex& lock);
// Blocks while the write queue is full; for the phone's own threads only.
long Connsvc_USB_WriteQueuePushWait(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                    int length);
// Never blocks: when the queue is full the message waits in order behind the ring and `done`
// is posted to the local server's dispatcher once it is queued (or refused).
long Connsvc_USB_WriteQueuePushAsync(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                     int length, std::function<void(long status)> done);
void Connsvc_USB_StartThreads(const ConnsvcUsbDevicePtr& device);
void Connsvc_USB_StopThreads(const ConnsvcUsbDevicePtr& device);
void Connsvc_USB_WriteThread(ConnsvcUsbDevicePtr device);
void Connsvc_USB_ReadThread(ConnsvcUsbDevicePtr device);
// Sends one batch (its whole size) as a bulk-OUT transfer; the buffer is kept for later batches.
void Connsvc_USB_SendAsync(const ConnsvcUsbDevicePtr& device, std::vector<std::uint8_t> batch);
long Connsvc_USB_ReadSomeAsyncOnce(const ConnsvcUsbDevicePtr& device, int count);
long Connsvc_USB_ReadPacket(const ConnsvcUsbDevicePtr& device);
void Connsvc_USB_DeviceReset(const ConnsvcUsbDevicePtr& device);
void Connsvc_USB_DeviceClose(const ConnsvcUsbDevicePtr& device);
// Ring capacities follow the phone's configuration.
void Connsvc_USB_ApplyQueueCapacities(const ConnsvcUsbDevicePtr& device);
CONN_CONFIGURATION Connsvc_USB_GetConfiguration(_CONNSVC_USB_DEVICE* device);

// ---- hand-shake and keep-alive (connsvc_usb_handshake.cpp) -----------------------------
long Connsvc_USB_DeviceInitiate(const ConnsvcUsbDevicePtr& device);
long Connsvc_USB_MessageSend(const ConnsvcUsbDevicePtr& device, const std::uint8_t* request, int length,
                             std::uint8_t* response, int* responseLength, std::uint32_t* status);
long Connsvc_USB_GetProtocolVersion(const ConnsvcUsbDevicePtr& device);
long Connsvc_USB_GetDeviceInfo(const ConnsvcUsbDevicePtr& device, std::string& suid, std::string& modelName,
                               std::string& version);
long Connsvc_USB_NoticeHostAttached(const ConnsvcUsbDevicePtr& device);
void Connsvc_USB_DecideHostConfiguration(const ConnsvcUsbDevicePtr& device);
long Connsvc_USB_ExchangeConfiguration(const ConnsvcUsbDevicePtr& device, const CONN_CONFIGURATION* own,
                                       CONN_CONFIGURATION* phone);
long Connsvc_USB_ActivateConfigutaion(const ConnsvcUsbDevicePtr& device);
void Connsvc_USB_InitDefaultConfiguration(CONN_CONFIGURATION* configuration);
// Clamps what a phone proposes to bounds the daemon can live with.
void Connsvc_USB_ClampConfiguration(CONN_CONFIGURATION* phone);
void Connsvc_USB_UpdateHostConfiguration(CONN_CONFIGURATION* own, const CONN_CONFIGURATION* phone);
void Connsvc_USB_UpdateDeviceConfiguration(CONN_CONFIGURATION* own, const CONN_CONFIGURATION* phone);
CONN_CONFIGURATION Connsvc_USB_OfferedConfiguration(_CONNSVC_USB_DEVICE* device);
std::shared_ptr<boost::asio::steady_timer> Connsvc_USB_KeepaliveTimerCreate(unsigned period);
void Connsvc_USB_OnKeepAliveSendTimer(const boost::system::error_code& error, ConnsvcUsbDevicePtr device,
                                      std::shared_ptr<boost::asio::steady_timer> timer);
void Connsvc_USB_OnKeepAliveCheckTimer(const boost::system::error_code& error, ConnsvcUsbDevicePtr device,
                                       std::shared_ptr<boost::asio::steady_timer> timer);
void Connsvc_USB_KeepAliveCancel(const ConnsvcUsbDevicePtr& device);
long Connsvc_USB_NoticeDeviceAttached(const ConnsvcUsbDevicePtr& device);
void Connsvc_USB_DeviceAttachedEvent(const ConnsvcUsbDevicePtr& device);

// ---- messages of the phone (connsvc_usb_message.cpp) -----------------------------------
long Connsvc_USB_OnReadPost(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message, int length);
// Whether the `length` bytes of one bulk-IN transfer are only whole TCP DATA requests and DATA
// responses (of at most `maxLength` bytes each, the batch's filler byte allowed after them),
// whose handling never waits: a read completion may then hand them on itself, one thread switch
// sooner than through the reader. Any thread.
bool Connsvc_USB_MayHandleInCompletion(const std::uint8_t* bytes, std::size_t length, std::size_t maxLength);
// Handles the messages of a transfer that Connsvc_USB_MayHandleInCompletion accepted, in order.
// Read completion, while it holds the phone's UsbReadHandling.
void Connsvc_USB_HandleInCompletion(const ConnsvcUsbDevicePtr& device, const std::uint8_t* bytes,
                                    std::size_t length);
// The handlers below take the message that Connsvc_USB_OnReadPost parsed and checked.
long Connsvc_USB_MessageRequestHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& message);
long Connsvc_USB_MessageResponseHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& message);
long Connsvc_USB_MessageIndicationHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& message);
long Connsvc_USB_AppAttachedIndicationHandlerEx(const ConnsvcUsbDevicePtr& device,
                                                const ConnMessageView& indication);
long Connsvc_USB_KeepAppAttachedIndication(const ConnsvcUsbDevicePtr& device,
                                           const ConnMessageView& indication);
long Connsvc_USB_AppAttachedIndicationHandler(const ConnsvcUsbDevicePtr& device,
                                              const ConnMessageView& indication);
