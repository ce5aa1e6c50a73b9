// Internals of tl_conn_lib2: the library-wide state, the handle table and its
// items, the service client, the device scan and the tunnelled connections.
//
// Threads: exports run on the application's threads; one I/O dispatcher thread
// runs every socket operation and completion (reads, writes, closes, routing
// of indications and responses); one notifier thread runs the application's
// callbacks. Lock order: the life lock (shared by exports, exclusive in
// clean-up), then the main lock (stacks, device handles, connections, device
// list), then the handle-table lock. The notification-queue lock is taken alone.
// No lock is held while a thread waits for the daemon, nor across the
// application's callbacks: a callback may call the library (ConnlibCleanup from
// a callback is refused at once, since clean-up waits for the notifier thread).
#pragma once

// boost 1.74 asio misses this include under C++20.
#include <utility>

#include <boost/asio.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "conn/conn_parser.h"
#include "conn/event_object.h"
#include "conn/protocol_builder.h"
#include "conn/pxtrace.h"
#include "conn/request_item.h"

// Log areas of the library.
inline constexpr unsigned long CSLIB_AREA_GENERAL = 1;
inline constexpr unsigned long CSLIB_AREA_EXPORT = 2;
inline constexpr unsigned long CSLIB_AREA_DEVICESCAN = 8;
inline constexpr unsigned long CSLIB_AREA_SERVICE = 64;
inline constexpr unsigned long CSLIB_AREA_SOCKET = 256;
inline constexpr unsigned long CSLIB_AREA_DUMP = 512;

// The line names the function it is written in, from a lambda the function that holds it.
#define CSLIB_LOG(area, level, ...) DbgOut((area), (level), __PRETTY_FUNCTION__, __LINE__, false, __VA_ARGS__)

enum CONLIB_STATE : uint32_t {
    CONLIB_STATE_INITIAL = 0,
    CONLIB_STATE_STARTING = 1,
    CONLIB_STATE_STARTED = 2,
    CONLIB_STATE_CLEANING = 3,
    CONLIB_STATE_CLEANED = 4,
};

enum CSLIB_ITEM_TYPE : uint32_t {
    CSLIB_ITEM_STACK = 1,
    CSLIB_ITEM_DEVICEHANDLE = 2,
    CSLIB_ITEM_CONNECTION = 3,
};

using ServiceSocket = std::shared_ptr<boost::asio::ip::tcp::socket>;
using ServiceEndpoint = std::shared_ptr<boost::asio::ip::tcp::endpoint>;

// Stacks, device handles and connections. The handle table owns every one of them; the lists
// of a stack, a device handle or a phone only refer to them.
struct _CSLIB_ITEM {
    explicit _CSLIB_ITEM(uint32_t type) : ItemType(type) {}
    virtual ~_CSLIB_ITEM() = default;
    _CSLIB_ITEM(const _CSLIB_ITEM&) = delete;
    _CSLIB_ITEM& operator=(const _CSLIB_ITEM&) = delete;
    uint32_t ItemType;
    long Self = 0;
};

struct _CONNECTION_ITEM : _CSLIB_ITEM {
    _CONNECTION_ITEM() : _CSLIB_ITEM(CSLIB_ITEM_CONNECTION) {}
    long Stack = 0;
    long hDevice = 0;
    uint32_t Type = 0;
    _CONN_CONNECTION_PARAM Param{};
    char SrcIpAddr[CONN_IP_ADDR_SIZE] = {};
    char DestIpAddr[CONN_IP_ADDR_SIZE] = {};
    uint32_t SrcPort = 0;
    uint32_t DestPort = 0;
    uint32_t RequestPort = 0;
    uint32_t ResponsePort = 0;
    uint32_t ResponseClientPort = 0;
    uint32_t CfgId = 0;
};

struct _DEVICEHANDLE_ITEM : _CSLIB_ITEM {
    _DEVICEHANDLE_ITEM() : _CSLIB_ITEM(CSLIB_ITEM_DEVICEHANDLE) {}
    char Suid[CONN_SUID_SIZE] = {};
    long Stack = 0;
    std::vector<_CONNECTION_ITEM*> Connections;  // not owned
};

struct _STACK_ITEM : _CSLIB_ITEM {
    _STACK_ITEM() : _CSLIB_ITEM(CSLIB_ITEM_STACK) {}
    ServiceSocket Socket;
    ServiceEndpoint Endpoint;
    std::vector<_DEVICEHANDLE_ITEM*> DeviceHandles;  // not owned (also in the device item's array)
    _CONN_NOTIFICATION_PARAM NotiParamUsb{};
    _CONN_NOTIFICATION_PARAM NotiParamApp{};
};

struct _DEVICE_ITEM {
    char Suid[CONN_SUID_SIZE] = {};
    char ModelName[CONN_MODEL_NAME_SIZE] = {};
    char iSerialNumber[CONN_SERIAL_NUMBER_SIZE] = {};
    uint16_t UsbVendorId = 0;
    uint16_t UsbProductId = 0;
    char DevicePath[CONN_DEVICE_PATH_SIZE] = {};
    int32_t UsbDeviceSpeed = 0;
    int32_t UsbBulkInMaxPacketSize = 0;
    int32_t UsbBulkOutMaxPacketSize = 0;
    std::vector<_DEVICEHANDLE_ITEM*> DeviceHandles;  // not owned
    int32_t State = 0;
    int32_t Id = 0;
};

struct _NOTIFICATION_ITEM {
    uint32_t Type = 0;
    _CONN_DEVICE_INFO DeviceInfo{};
    _CONN_APP_INFO AppInfo{};
};

struct _CSLIB_DEVICESCAN {
    std::atomic<uint32_t> ListReady{0};
    std::atomic<bool> Running{false};
    std::thread NotifierThread;
    std::unique_ptr<_EVENT_ITEM> NotifierEvent;
    ServiceSocket Socket;  // guarded by the main lock
    ServiceEndpoint Endpoint;
    std::vector<_DEVICE_ITEM*> DeviceList;  // guarded by the main lock, owned
    std::mutex QueueLock;
    std::deque<_NOTIFICATION_ITEM*> Queue;  // owned
};

struct _CSLIB_HANDLETABLE {
    std::mutex Lock;
    std::vector<std::pair<long, std::unique_ptr<_CSLIB_ITEM>>> Entries;  // owns every item
    std::atomic<int64_t> NextHandle{1};
};

struct _CONLIB_GLOBAL {
    std::atomic<uint32_t> State{CONLIB_STATE_INITIAL};
    std::string ServiceAddress = "127.0.0.1";
    uint32_t ServicePort = 50912;
    unsigned long ResponseTimeoutMs = 5000;

    // Start-up and clean-up run one at a time.
    std::mutex LifecycleLock;
    // Shared by every export while it runs; clean-up takes it exclusively, so
    // nothing an export uses is freed under it.
    std::shared_mutex LifeLock;
    // Stacks, device handles, connections and the device list.
    std::mutex MainLock;

    _CSLIB_DEVICESCAN DeviceScan;
    _CSLIB_HANDLETABLE HandleTable;
    std::vector<_STACK_ITEM*> StackList;  // not owned, guarded by MainLock
    _REQUEST_ITEM_LIST RequestList;

    std::unique_ptr<boost::asio::io_context> IoService;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> IoWork;
    std::thread DispatcherThread;
    std::atomic<std::thread::id> DispatcherThreadId{};
    std::atomic<uint32_t> DispatcherCount{0};

    ~_CONLIB_GLOBAL();
};

extern _CONLIB_GLOBAL g_ConnLib;

// Life cycle (connlib_core.cpp)
long ConnLibCore_Startup();
long ConnLibCore_Cleanup();
void ConnLibCore_Settings_ConfigRead();
bool ConnLibCore_CheckHeader(const _CONN_HEADER& lib, const _CONN_HEADER& app);

// Handle table, stacks, device handles (connlib_handle.cpp). Callers hold the
// main lock where the function works on lists.
long ConnLibCore_HandleTable_Reserve();
// The table takes the item (it is freed if the table cannot grow).
void ConnLibCore_HandleTable_Insert(long handle, std::unique_ptr<_CSLIB_ITEM> item);
// A new handle for the item, which the table takes; below 1 on failure (the item is then freed).
long ConnLibCore_HandleTable_HandleGenerate(std::unique_ptr<_CSLIB_ITEM> item);
_CSLIB_ITEM* ConnLibCore_HandleTable_ItemFind(long handle);
// Withdraws the handle and hands its item to the caller, who frees it when done with it.
std::unique_ptr<_CSLIB_ITEM> ConnLibCore_HandleTable_Take(long handle);
// Frees every item still in the table and empties it.
void ConnLibCore_HandleTable_FreeAll();
_STACK_ITEM* ConnLibCore_Stack_Find(long handle);
_STACK_ITEM* ConnLibCore_Stack_FindBySocket(const boost::asio::ip::tcp::socket* socket);
_DEVICEHANDLE_ITEM* ConnLibCore_DeviceHandle_Find(long handle);
_CONNECTION_ITEM* ConnLibCore_Connection_Find(long handle);
// Takes the handle out of its phone's and its stack's lists.
void ConnLibCore_DeviceHandle_Remove(_DEVICEHANDLE_ITEM* handle);
// Withdraws and frees the handle's connections.
void ConnLibCore_DeviceHandle_Cleanup(_DEVICEHANDLE_ITEM* handle);
// Withdraws and frees the handle itself.
void ConnLibCore_DeviceHandle_Free(_DEVICEHANDLE_ITEM* handle);
void ConnLibCore_DestroyAllStack();
long ConnLibCoreStackOpen(long* hStack);
long ConnLibCoreStackClose(long hStack);
long ConnLibCoreStackRegisterNotification(long hStack, _CONN_NOTIFICATION_PARAM* param);
long ConnLibCoreDeviceOpen(long hStack, unsigned char* suid, long* hDevice);
long ConnLibCoreDeviceClose(long hDevice);

// Service client (connlib_service.cpp)
long ConnLibCore_Service_Open(ServiceSocket* socket, ServiceEndpoint* endpoint);
void ConnLibCore_Service_Close(ServiceSocket& socket, ServiceEndpoint& endpoint);
long ConnLibCore_Service_MessageSend(const ServiceSocket& socket, const uint8_t* request, int length,
                                     uint8_t* response, int* responseLength,
                                     _CONN_STACK_MESSAGE_STATUS* status);
long ConnLibCore_Service_GetVersion(const ServiceSocket& socket);
long ConnLibCore_Service_SetMode(int mode, const ServiceSocket& socket);
void ConnLibCore_Service_StartDispatcher();
void ConnLibCore_Service_StopDispatcher();

// Device scan (connlib_devicescan.cpp)
long ConnLibCore_DeviceScan_Init();
void ConnLibCore_DeviceScan_Deinit();
// A device-scan indication the reader parsed and checked.
void ConnLibCore_DeviceScan_ListenHandler(const ConnMessageView& message);
// The same from raw bytes (parsed and checked here; a message that does not parse is dropped).
void ConnLibCore_DeviceScan_ListenHandler(uint32_t messageId, const uint8_t* message, uint32_t length);
long ConnLibCore_DeviceScan_GetList(_CONN_DEVICE_INFO** list, int* count);
long ConnLibCore_DeviceScan_ListFree(_CONN_DEVICE_INFO* list);
_DEVICE_ITEM* ConnLibCore_DeviceScan_DeviceItemFindBySuid(const char* suid);
void ConnLibCore_DeviceScan_DeviceItemCleanup(_DEVICE_ITEM* item);

// Tunnelled connections (connlib_connection.cpp)
long ConnLibCoreConnectionOpen(long hDevice, _CONN_CONNECTION_PARAM* param, long* hConnection);
long ConnLibCoreConnectionClose(long hConnection);
long ConnLibCoreConnectionGetIpAddr(long hConnection, char* ipAddr, bool client);
long ConnLibCoreConnectionGetPort(long hConnection, int* port);
long ConnLibCoreConnectionGetClientPort(long hConnection, int* port);
