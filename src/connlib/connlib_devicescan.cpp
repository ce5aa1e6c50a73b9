// The device scan: the list of attached phones kept from the daemon's
// indications, and the notifier thread that hands them to the callbacks.
#include <algorithm>
#include <cstring>

#include "conn/conn_buffer_pool.h"
#include "conn/conn_parser.h"
#include "connlib/connlib_core.h"

namespace {

_CSLIB_DEVICESCAN& Scan() {
    return g_ConnLib.DeviceScan;
}

void Wake() {
    if (Scan().NotifierEvent)
        ConnSvc_WakeupSignal(Scan().NotifierEvent.get());
}

void WakeIfReady() {
    if (Scan().ListReady.load())
        Wake();
}

// Takes the scan's daemon connection under the main lock and closes it outside.
void CloseScanService() {
    ServiceSocket s;
    ServiceEndpoint e;
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        s = std::move(Scan().Socket);
        e = std::move(Scan().Endpoint);
    }
    ConnLibCore_Service_Close(s, e);
}

void Queue(_NOTIFICATION_ITEM* item) {
    std::lock_guard<std::mutex> guard(Scan().QueueLock);
    Scan().Queue.push_back(item);
}

// The device fields shared by DEVICEADD, DEVICEREMOVE and DEVICE_ATTACHED.
void FillDeviceInfo(_CONN_DEVICE_INFO* info, const _CONN_STACK_DEVICEADD_IND& m) {
    info->Header = {CONN_DEVICE_INFO_TYPE, CONN_DEVICE_INFO_REVISION, sizeof(_CONN_DEVICE_INFO)};
    ConnProtCopyText(info->Suid, sizeof info->Suid, m.Suid, sizeof m.Suid);
    ConnProtCopyText(info->ModelName, sizeof info->ModelName, m.ModelName, sizeof m.ModelName);
    ConnProtCopyText(info->iSerialNumber, sizeof info->iSerialNumber, m.iSerialNumber,
                     sizeof m.iSerialNumber);
    ConnProtCopyText(info->DevicePath, sizeof info->DevicePath, m.DevicePath, sizeof m.DevicePath);
    info->UsbVendorId = m.UsbVendorId;
    info->UsbProductId = m.UsbProductId;
    info->State = m.State;
    info->Id = m.Id;
}

void CopyIntoItem(_DEVICE_ITEM* item, const _CONN_DEVICE_INFO& info) {
    std::memcpy(item->Suid, info.Suid, sizeof item->Suid);
    std::memcpy(item->ModelName, info.ModelName, sizeof item->ModelName);
    std::memcpy(item->iSerialNumber, info.iSerialNumber, sizeof item->iSerialNumber);
    std::memcpy(item->DevicePath, info.DevicePath, sizeof item->DevicePath);
    item->UsbVendorId = info.UsbVendorId;
    item->UsbProductId = info.UsbProductId;
    item->State = info.State;
}

_DEVICE_ITEM* FindById(int32_t id) {
    for (_DEVICE_ITEM* item : Scan().DeviceList) {
        if (item->Id == id)
            return item;
    }
    return nullptr;
}

void LogDeviceInfo(const _CONN_DEVICE_INFO& info) {
    CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_INFO, "Suid : %s, ModelName : %s, iSerialNumber : %s",
              info.Suid, info.ModelName, info.iSerialNumber);
    CSLIB_LOG(
        CSLIB_AREA_DEVICESCAN, DBG_LEVEL_INFO, "UsbVendorId : %04x, UsbProductId : %04x, DevicePath : %s",
        static_cast<unsigned>(info.UsbVendorId), static_cast<unsigned>(info.UsbProductId), info.DevicePath);
    CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_INFO,
              "State : %d, Id : %d, Speed : %d, BulkIn : %d, BulkOut : %d", info.State, info.Id,
              info.UsbDeviceSpeed, info.UsbBulkInMaxPacketSize, info.UsbBulkOutMaxPacketSize);
}

using NotiCallback = decltype(_CONN_NOTIFICATION_PARAM::NotiCallback);

// Hands one notification to every registered callback. The registrations are copied under the
// main lock and the callbacks run with no lock held, so that a callback may call the library
// (list the phones, open a device) without waiting on itself.
void Deliver(const _NOTIFICATION_ITEM& item) {
    const bool app = item.Type == CONN_NOTI_TYPE_APPATTACH;
    if (!app && item.Type != CONN_NOTI_TYPE_DEVICEADD && item.Type != CONN_NOTI_TYPE_DEVICEREMOVE &&
        item.Type != CONN_NOTI_TYPE_DEVICEATTACH) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "Unknown notification type %u", item.Type);
        return;
    }
    std::vector<NotiCallback> callbacks;
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        for (_STACK_ITEM* stack : g_ConnLib.StackList) {
            const auto& reg = app ? stack->NotiParamApp : stack->NotiParamUsb;
            if (reg.bRegister != 0 && reg.NotiCallback) {
                callbacks.push_back(reg.NotiCallback);
            } else {
                CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_INFO,
                          "%s Notification: NOT registered(bRegister %u, callback %p",
                          app ? "CONN_NOTI_CATEGORY_APP" : "CONN_NOTI_CATEGORY_DEVICE", reg.bRegister,
                          reinterpret_cast<void*>(reg.NotiCallback));
            }
        }
    }
    for (NotiCallback callback : callbacks) {
        if (app) {
            CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_INFO, "CONN_NOTI_CATEGORY_APP Notification");
            _CONN_APP_INFO copy = item.AppInfo;
            callback(CONN_NOTI_CATEGORY_APP, static_cast<int>(item.Type), &copy);
        } else {
            CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_INFO, "CONN_NOTI_CATEGORY_DEVICE Notification");
            LogDeviceInfo(item.DeviceInfo);
            _CONN_DEVICE_INFO copy = item.DeviceInfo;  // the callback may write into its block
            callback(CONN_NOTI_CATEGORY_DEVICE, static_cast<int>(item.Type), &copy);
        }
        if (!Scan().Running.load())
            return;  // clean-up has begun: the rest are dropped
    }
}

void NotifierThread() {
    for (;;) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_VERBOSE, "interruption_point starting");
        ConnSvc_WaitSignal(Scan().NotifierEvent.get());
        if (!Scan().Running.load()) {
            CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_INFO, "interrupted");
            return;
        }
        std::unique_lock<std::mutex> queue(Scan().QueueLock);
        while (!Scan().Queue.empty()) {
            _NOTIFICATION_ITEM* item = Scan().Queue.front();
            Scan().Queue.pop_front();
            queue.unlock();
            Deliver(*item);
            delete item;
            if (!Scan().Running.load())
                return;  // clean-up drops the rest
            queue.lock();
        }
    }
}

// Drops every device handle of the phone, first to last, with their connections.
void DropHandles(_DEVICE_ITEM* item) {
    while (!item->DeviceHandles.empty()) {
        _DEVICEHANDLE_ITEM* handle = item->DeviceHandles.front();
        item->DeviceHandles.erase(item->DeviceHandles.begin());
        ConnLibCore_DeviceHandle_Remove(handle);
        ConnLibCore_DeviceHandle_Cleanup(handle);
        ConnLibCore_DeviceHandle_Free(handle);
    }
}

void OnDeviceAdd(const ConnMessageView& view) {
    auto m = view.Read<_CONN_STACK_DEVICEADD_IND>();
    if (m.Id == 0) {
        // End of the scan: the first one makes the list ready and releases
        // the notifications held since start-up.
        Scan().ListReady.store(1);
        Wake();
        return;
    }
    auto* note = new (std::nothrow) _NOTIFICATION_ITEM();
    auto* item = new (std::nothrow) _DEVICE_ITEM();
    if (!note || !item) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR,
                  note ? "Device Item new failed" : "Notification item allocation failed");
        delete note;
        delete item;
        return;
    }
    note->Type = CONN_NOTI_TYPE_DEVICEADD;
    FillDeviceInfo(&note->DeviceInfo, m);
    if (view.MessageLength() != sizeof(_CONN_STACK_DEVICEADD_IND))
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_NOTICE,
                  "service is not supported(usbDeviceSpeed, BulkEndpointsMaxPacketSize");
    // A 476-byte DEVICEADD reads its three USB numbers as zero.
    note->DeviceInfo.UsbDeviceSpeed = m.UsbDeviceSpeed;
    note->DeviceInfo.UsbBulkInMaxPacketSize = m.UsbBulkInMaxPacketSize;
    note->DeviceInfo.UsbBulkOutMaxPacketSize = m.UsbBulkOutMaxPacketSize;

    CopyIntoItem(item, note->DeviceInfo);
    item->Id = m.Id;
    item->UsbDeviceSpeed = m.UsbDeviceSpeed;
    item->UsbBulkInMaxPacketSize = m.UsbBulkInMaxPacketSize;
    item->UsbBulkOutMaxPacketSize = m.UsbBulkOutMaxPacketSize;
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        Scan().DeviceList.push_back(item);
    }
    // Queued only once the list holds the phone: a callback that reads the list sees it, and
    // the note belongs to the notifier from here on.
    Queue(note);
    WakeIfReady();
}

void OnDeviceRemove(const ConnMessageView& view) {
    auto m = view.Read<_CONN_STACK_DEVICEADD_IND>();
    m.UsbDeviceSpeed = m.UsbBulkInMaxPacketSize = m.UsbBulkOutMaxPacketSize = 0;
    auto* note = new (std::nothrow) _NOTIFICATION_ITEM();
    if (!note) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "Notification item allocation failed");
        return;
    }
    note->Type = CONN_NOTI_TYPE_DEVICEREMOVE;
    FillDeviceInfo(&note->DeviceInfo, m);

    // The phone leaves the list before its notification is queued, so a callback never finds
    // it listed; the note belongs to the notifier once queued.
    bool found = false;
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        _DEVICE_ITEM* item = ConnLibCore_DeviceScan_DeviceItemFindBySuid(note->DeviceInfo.Suid);
        if (item) {
            auto& list = Scan().DeviceList;
            list.erase(std::remove(list.begin(), list.end(), item), list.end());
            DropHandles(item);
            delete item;
            found = true;
        }
    }
    Queue(note);
    if (!found) {
        // The notification waits for the next wake-up.
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_NOTICE, "Device Item not found");
        return;
    }
    WakeIfReady();
}

void OnAppAttached(const ConnMessageView& view) {
    auto m = view.Read<_CONN_STACK_APP_ATTACHED_IND>();  // a 272-byte form reads an empty Suid
    auto* note = new (std::nothrow) _NOTIFICATION_ITEM();
    if (!note) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "Notification item allocation failed");
        return;
    }
    note->Type = CONN_NOTI_TYPE_APPATTACH;
    note->AppInfo.Header = {CONN_APP_INFO_TYPE, CONN_APP_INFO_REVISION, sizeof(_CONN_APP_INFO)};
    ConnProtCopyText(note->AppInfo.AppTag, sizeof note->AppInfo.AppTag, m.AppTag, sizeof m.AppTag);
    ConnProtCopyText(note->AppInfo.Suid, sizeof note->AppInfo.Suid, m.Suid, sizeof m.Suid);
    Queue(note);
    WakeIfReady();
}

void OnDeviceAttached(const ConnMessageView& view) {
    auto m = view.Read<_CONN_STACK_DEVICEADD_IND>();
    auto* note = new (std::nothrow) _NOTIFICATION_ITEM();
    if (!note) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "Notification item allocation failed");
        return;
    }
    note->Type = CONN_NOTI_TYPE_DEVICEATTACH;
    FillDeviceInfo(&note->DeviceInfo, m);
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        _DEVICE_ITEM* item = FindById(m.Id);
        if (view.MessageLength() == sizeof(_CONN_STACK_DEVICEADD_IND)) {
            // The daemon does not repeat the USB numbers: they come from the earlier DEVICEADD.
            if (item) {
                note->DeviceInfo.UsbDeviceSpeed = item->UsbDeviceSpeed;
                note->DeviceInfo.UsbBulkInMaxPacketSize = item->UsbBulkInMaxPacketSize;
                note->DeviceInfo.UsbBulkOutMaxPacketSize = item->UsbBulkOutMaxPacketSize;
            } else {
                CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_NOTICE, "Find preview DeviceItem failed. id %d",
                          m.Id);
            }
        } else {
            CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_NOTICE,
                      "service is not supported(usbDeviceSpeed, BulkEndpointsMaxPacketSize)");
        }
        if (item) {
            // Attached again: the phone's earlier handles and tunnels are gone.
            CopyIntoItem(item, note->DeviceInfo);
            DropHandles(item);
        } else {
            CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "Find DeviceItem failed. id %d", m.Id);
            CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR,
                      "ConnLibCore_DeviceScan_DeviceItemUpdate failed. status %ld", CONN_ERROR_NO_STACK);
        }
    }
    Queue(note);
    WakeIfReady();
}

}  // namespace

_DEVICE_ITEM* ConnLibCore_DeviceScan_DeviceItemFindBySuid(const char* suid) {
    if (!suid) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "Suid is invalid value");
        return nullptr;
    }
    for (_DEVICE_ITEM* item : Scan().DeviceList) {
        if (std::strncmp(item->Suid, suid, CONN_SUID_SIZE) == 0)
            return item;
    }
    return nullptr;
}

void ConnLibCore_DeviceScan_DeviceItemCleanup(_DEVICE_ITEM* item) {
    DropHandles(item);
}

void ConnLibCore_DeviceScan_ListenHandler(uint32_t messageId, const uint8_t* message, uint32_t length) {
    ConnMessageView view;
    const ConnParseError e = ConnProtParseMessage(message, length, &view);
    if (e != ConnParseError::kNone || view.MessageId() != messageId) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "Dropped indication %u length %u: %s", messageId,
                  length, e != ConnParseError::kNone ? ConnParseErrorText(e) : "another message id");
        return;
    }
    ConnLibCore_DeviceScan_ListenHandler(view);
}

void ConnLibCore_DeviceScan_ListenHandler(const ConnMessageView& view) {
    const uint32_t messageId = view.MessageId();
    switch (messageId) {
        case CONN_STACK_MSG_DEVICEADD:
            OnDeviceAdd(view);
            break;
        case CONN_STACK_MSG_DEVICEREMOVE:
            OnDeviceRemove(view);
            break;
        case CONN_STACK_MSG_APP_ATTACHED:
            OnAppAttached(view);
            break;
        case CONN_STACK_MSG_DEVICE_ATTACHED:
            OnDeviceAttached(view);
            break;
        default:
            CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "Unknown indication %u", messageId);
    }
}

long ConnLibCore_DeviceScan_Init() {
    auto& scan = Scan();
    scan.ListReady.store(0);
    scan.Running.store(false);

    ServiceSocket socket;
    ServiceEndpoint endpoint;
    long r = ConnLibCore_Service_Open(&socket, &endpoint);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "ConnLibCore_Service_Open failed status : %ld", r);
        return r;
    }
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        scan.Socket = socket;
        scan.Endpoint = endpoint;
    }
    auto fail = [&](long status) {
        CloseScanService();
        return status;
    };
    r = ConnLibCore_Service_GetVersion(socket);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR,
                  "ConnLibCore_Service_GetVersion failed status : %ld", r);
        return fail(r);
    }
    r = ConnLibCore_Service_SetMode(CONN_STACK_SET_MODE_DEVICESCAN, socket);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "ConnLibCore_Service_SetMode failed status : %ld",
                  r);
        return fail(r);
    }
    scan.NotifierEvent = std::make_unique<_EVENT_ITEM>();
    ConnSvc_InitEvent(scan.NotifierEvent.get());
    scan.Running.store(true);
    scan.NotifierThread = std::thread(NotifierThread);

    ConnPoolChunk<WriteBufferPool> write;
    ConnPoolChunk<ReadBufferPool> read;
    if (!write.valid() || !read.valid()) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "Buffer for trasfer allocation fail");
        return fail(CONN_ERROR_NO_MEMORY);
    }
    ConnProtBuildDeviceScanReq(write.data());
    int responseLength = 0;
    _CONN_STACK_MESSAGE_STATUS status = CONN_STACK_STATUS_SUCCESS;
    r = ConnLibCore_Service_MessageSend(socket, write.data(), sizeof(_CONN_STACK_DEVICESCAN_REQ), read.data(),
                                        &responseLength, &status);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR,
                  "ConnLibCore_Service_MessageSend failed. status:%ld", r);
        return fail(r);
    }
    if (status != CONN_STACK_STATUS_SUCCESS) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "Devicescan Response failed. Receive Status:%u",
                  status);
        return fail(ConnProtoMessageStatusToConnError(status));
    }
    CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_NOTICE, "Devicescan Response succeed.");
    return 0;
}

void ConnLibCore_DeviceScan_Deinit() {
    auto& scan = Scan();
    CloseScanService();
    scan.Running.store(false);
    scan.ListReady.store(0);
    if (scan.NotifierEvent)
        ConnSvc_WakeupAllSignal(scan.NotifierEvent.get());
    if (scan.NotifierThread.joinable())
        scan.NotifierThread.join();
    {
        std::lock_guard<std::mutex> guard(scan.QueueLock);
        for (_NOTIFICATION_ITEM* item : scan.Queue)
            delete item;
        scan.Queue.clear();
    }
    scan.NotifierEvent.reset();
    std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
    // Out of the list first: dropping handles looks phones up in the list,
    // which must not hold items already freed.
    std::vector<_DEVICE_ITEM*> devices;
    devices.swap(scan.DeviceList);
    for (_DEVICE_ITEM* item : devices) {
        DropHandles(item);
        delete item;
    }
}

long ConnLibCore_DeviceScan_GetList(_CONN_DEVICE_INFO** list, int* count) {
    if (!count) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "pCount is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!Scan().ListReady.load()) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_NOTICE, "Device Item List not ready, retry again");
        return 1;
    }
    std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
    const auto& devices = Scan().DeviceList;
    if (devices.empty()) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_INFO, "Device Item List Count is 0");
        *count = 0;
        *list = nullptr;
        return 0;
    }
    auto* out = static_cast<_CONN_DEVICE_INFO*>(std::calloc(devices.size(), sizeof(_CONN_DEVICE_INFO)));
    if (!out) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "Device Item Allocation fail ListCount:%zu",
                  devices.size());
        return CONN_ERROR_NO_MEMORY;
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        const _DEVICE_ITEM& d = *devices[i];
        _CONN_DEVICE_INFO& info = out[i];
        info.Header = {CONN_DEVICE_INFO_TYPE, CONN_DEVICE_INFO_REVISION, sizeof(_CONN_DEVICE_INFO)};
        ConnProtCopyText(info.Suid, sizeof info.Suid, d.Suid, sizeof d.Suid);
        ConnProtCopyText(info.ModelName, sizeof info.ModelName, d.ModelName, sizeof d.ModelName);
        ConnProtCopyText(info.iSerialNumber, sizeof info.iSerialNumber, d.iSerialNumber,
                         sizeof d.iSerialNumber);
        ConnProtCopyText(info.DevicePath, sizeof info.DevicePath, d.DevicePath, sizeof d.DevicePath);
        info.UsbVendorId = d.UsbVendorId;
        info.UsbProductId = d.UsbProductId;
        info.State = d.State;
        info.Id = d.Id;
        info.UsbDeviceSpeed = d.UsbDeviceSpeed;
        info.UsbBulkInMaxPacketSize = d.UsbBulkInMaxPacketSize;
        info.UsbBulkOutMaxPacketSize = d.UsbBulkOutMaxPacketSize;
    }
    *list = out;
    *count = static_cast<int>(devices.size());
    return 0;
}

long ConnLibCore_DeviceScan_ListFree(_CONN_DEVICE_INFO* list) {
    if (!list) {
        CSLIB_LOG(CSLIB_AREA_DEVICESCAN, DBG_LEVEL_ERROR, "DeviceInfo is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::free(list);
    return 0;
}
