// The front of the USB layer: its threads and dispatchers, the phones present at start, the
// arrivals and removals that follow, each phone's name (`DevName`) and its record from creation
// to close.
#include <cstdio>
#include <cstring>
#include <future>

#include "conndaemon/connsvc_service.h"
#include "conndaemon/connsvc_usb.h"
#include "platform/usb/UsbIds.h"

namespace {

std::vector<std::string> g_DevNames;  // the start enumeration's names (notification thread only)

std::shared_ptr<ConnsvcUsbHost> host() {
    return Global.Usb.Host;
}

bool findInterface(const std::string& devName, ConnsvcUsbInterfaceInfo* out) {
    std::uint16_t vid = 0, pid = 0;
    std::uint32_t lid = 0;
    std::uint8_t ifn = 0;
    if (!Connsvc_USB_ParseDevName(devName, &vid, &pid, &lid, &ifn) || !host())
        return false;
    for (const auto& i : host()->Interfaces(vid)) {
        if (i.ProductId == pid && i.LocationId == lid && i.InterfaceNumber == ifn) {
            *out = i;
            return true;
        }
    }
    return false;
}

void onHostEvent(ConnsvcUsbHost::EventType type, const ConnsvcUsbInterfaceInfo& info) {
    if (!Connsvc_USB_IsPhoneProduct(info.ProductId))
        return;
    if (info.LocationId == 0)
        return;
    const std::string name = Connsvc_USB_MakeDevName(Connsvc_USB_VendorId(), info.ProductId, info.LocationId,
                                                     info.InterfaceNumber);
    if (type == ConnsvcUsbHost::kArrival) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Device arrival. devicePath %s", name.c_str());
        Connsvc_USB_DeviceNotificationThread(1, name);
    } else if (type == ConnsvcUsbHost::kRemoval) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Device removed. devicePath %s", name.c_str());
        Connsvc_USB_DeviceNotificationThread(2, name);
    } else {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Unknown Device Event : %x", static_cast<unsigned>(type));
    }
}

}  // namespace

std::uint16_t Connsvc_USB_VendorId() {
    return CONN_USB_VENDOR_ID;
}

bool Connsvc_USB_IsPhoneProduct(std::uint16_t productId) {
    return isConnUsbProductId(productId);
}

std::string Connsvc_USB_MakeDevName(std::uint16_t vid, std::uint16_t pid, std::uint32_t locationId,
                                    std::uint8_t interfaceNumber) {
    char name[256];
    std::snprintf(name, sizeof name, "\\\\?\\USB#VID_%04x&PID_%04x&LID_0x%08x&INB_0x%02x&", vid, pid,
                  locationId, interfaceNumber);
    return name;
}

bool Connsvc_USB_ParseDevName(const std::string& devName, std::uint16_t* vid, std::uint16_t* pid,
                              std::uint32_t* locationId, std::uint8_t* interfaceNumber) {
    unsigned v = 0, p = 0, l = 0, i = 0;
    if (std::sscanf(devName.c_str(), "\\\\?\\USB#VID_%04x&PID_%04x&LID_0x%08x&INB_0x%02x&", &v, &p, &l, &i) !=
        4)
        return false;
    if (vid)
        *vid = static_cast<std::uint16_t>(v);
    if (pid)
        *pid = static_cast<std::uint16_t>(p);
    if (locationId)
        *locationId = l;
    if (interfaceNumber)
        *interfaceNumber = static_cast<std::uint8_t>(i);
    return true;
}

long Connsvc_USB_Prepare() {
    Global.Usb.UsbCompletionIoService.start("keep-alive");
    Global.Usb.UsbIoService.start("usb work");
    Global.Usb.CompletionRunLoop.start();
    Global.Usb.NotificationRunLoop.start();
    return 0;
}

long Connsvc_USB_Init() {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "begin");
    Global.Usb.UsbState = 1;
    Connsvc_USB_Prepare();
    if (!Global.Usb.Host)
        Global.Usb.Host = Connsvc_IOUSBIF_CreateHost();
    if (Global.Usb.Host->Start() != 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "RunLoopHandle is invalid");
        return CONNSVC_ERROR_FAILED;
    }
    Global.Usb.DeviceId = 1000;
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "prepare OK.");
    // Enumeration and registration run on the notification thread, so that an arrival reported
    // meanwhile is handled after them, never twice.
    std::promise<void> done;
    if (!Global.Usb.NotificationRunLoop.post([&done] {
            Connsvc_USB_EnumDevice();
            if (Global.bRegisterNotification)
                Connsvc_USB_RegisterNotification(1);
            done.set_value();
        })) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "notification thread is not running");
        return CONNSVC_ERROR_FAILED;
    }
    done.get_future().wait();
    Global.Usb.UsbState = 2;
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "Ends -- Status : 0x%08x", 0);
    return 0;
}

long Connsvc_USB_RegisterNotification(int flag) {
    if (!host())
        return 0;
    if (flag) {
        host()->SetEventHandler(Connsvc_USB_VendorId(), onHostEvent);
    } else {
        host()->SetEventHandler(Connsvc_USB_VendorId(), nullptr);
    }
    return 0;
}

void Connsvc_USB_Deinit() {
    Global.Usb.UsbState = 3;
    if (Global.bRegisterNotification) {
        Connsvc_USB_RegisterNotification(0);
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "unregister notification done");
    }
    // Closing runs on the notification thread after any arrival still being handled.
    // Waited for only when taken: after an earlier deinit, or a start that never got this far,
    // the thread is gone and nothing is left to close on it.
    std::promise<void> done;
    if (Global.Usb.NotificationRunLoop.post([&done] {
            Connsvc_USB_DeviceCloseAll();
            done.set_value();
        })) {
        done.get_future().wait();
    } else {
        Connsvc_USB_DeviceCloseAll();
    }
    Global.Usb.NotificationRunLoop.stop();
    if (Global.Usb.Host)
        Global.Usb.Host->Stop();
    Global.Usb.CompletionRunLoop.stop();
    Global.Usb.UsbCompletionIoService.stop();
    Global.Usb.UsbIoService.stop();
    Global.Usb.Host.reset();
}

void Connsvc_USB_DeviceNotificationThread(int type, std::string devName) {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "Device Notification Thread Start");
    const int state = Global.Usb.UsbState.load();
    if (state == 1 || state == 2) {
        if (type == 1) {
            Connsvc_USB_DeviceArrivalEvent(devName);
        } else if (type == 2) {
            Connsvc_USB_DeviceRemovedEvent(devName);
        } else {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Notification Type Unknown Type : %d", type);
        }
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "Device Notification Thread end");
}

void Connsvc_USB_DeviceArrivalEvent(std::string devName) {
    ConnsvcUsbDevicePtr device;
    if (Connsvc_USB_DeviceCreate(devName, &device) != 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_DeviceCreate fail, deviceName : %s",
              devName.c_str());
        return;
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Connsvc_USB_DeviceCreate success, deviceName : %s",
          devName.c_str());
    Connsvc_Service_NotificationDeviceArrival(device);
    std::lock_guard g(device->ReadyLock);
    device->ReadyState = 1;
    if (device->SavedAppAttached) {
        // Saved whole after it was parsed once: it parses again.
        ConnMessageView saved;
        long st = CONN_ERROR_INVALID_PARAMETER;
        if (ConnProtParseMessage(device->SavedAppAttached.get(), device->SavedAppAttachedLength, &saved) ==
            ConnParseError::kNone)
            st = Connsvc_USB_AppAttachedIndicationHandler(device, saved);
        if (st != 0)
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_AppAttachedIndicationHandler failed. %ld",
                  st);
        device->SavedAppAttached.reset();
        device->SavedAppAttachedLength = 0;
    } else {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "Not exist saved app attach indication.");
    }
}

void Connsvc_USB_DeviceRemovedEvent(std::string devName) {
    ConnsvcUsbDevicePtr device = Connsvc_USB_DeviceFindByDevName(devName);
    if (!device) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Can not find usb device, deviceName : %s",
              devName.c_str());
        return;
    }
    Connsvc_Service_NotificationDeviceRemoved(device);
    Connsvc_USB_DeviceClose(device);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "usbdevice use_count %ld", device.use_count());
}

long Connsvc_USB_EnumDevName(short productId, std::vector<std::string>& names) {
    if (!host())
        return CONNSVC_ERROR_FAILED;
    bool found = false;
    for (const auto& i : host()->Interfaces(Connsvc_USB_VendorId())) {
        if (i.ProductId != static_cast<std::uint16_t>(productId) || i.LocationId == 0)
            continue;
        names.push_back(
            Connsvc_USB_MakeDevName(Connsvc_USB_VendorId(), i.ProductId, i.LocationId, i.InterfaceNumber));
        found = true;
    }
    if (!found) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "No Matching Device Key (pid %04x) found",
              static_cast<unsigned>(productId) & 0xFFFF);
        return CONN_ERROR_NO_STACK;
    }
    return 0;
}

long Connsvc_USB_GetDevName(int index, std::string& devName) {
    if (index == 0) {
        g_DevNames.clear();
        bool any = false;
        for (std::uint16_t pid : CONN_USB_DEVICE_PID) {
            if (Connsvc_USB_EnumDevName(static_cast<short>(pid), g_DevNames) == 0)
                any = true;
        }
        if (!any || g_DevNames.empty()) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "No device found");
            return CONN_ERROR_DEVICE_NOT_FOUND;
        }
    }
    if (index >= 0 && static_cast<std::size_t>(index) < g_DevNames.size()) {
        devName = g_DevNames[static_cast<std::size_t>(index)];
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "End OK");
        return 0;
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "No more devices %d/%zu", index, g_DevNames.size());
    g_DevNames.clear();
    return CONNSVC_ERROR_FAILED;
}

long Connsvc_USB_EnumDevice() {
    int index = 0;
    for (; index < 255; ++index) {
        std::string name;
        if (Connsvc_USB_GetDevName(index, name) != 0)
            break;
        ConnsvcUsbDevicePtr device;
        if (Connsvc_USB_DeviceCreate(name, &device) != 0) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_DeviceCreate fail, deviceName : %s",
                  name.c_str());
            break;
        }
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Connsvc_USB_DeviceCreate success, deviceName : %s",
              name.c_str());
        std::lock_guard g(device->ReadyLock);
        device->ReadyState = 1;
    }
    if (index == 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "ends (not found)");
        return CONN_ERROR_NO_STACK;
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "ends");
    return 0;
}

int Connsvc_USB_Util_GetDeviceSpeed(const std::string& devName) {
    ConnsvcUsbInterfaceInfo i;
    if (!findInterface(devName, &i))
        return 0;
    return (i.Speed >= 1 && i.Speed <= 4) ? i.Speed : 0;
}

int Connsvc_USB_Util_GetMaxPacketSize(const std::string& devName, int pipeType) {
    if (pipeType != CONN_USB_PIPE_BULK_IN && pipeType != CONN_USB_PIPE_BULK_OUT) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Invalid PipeType %d", pipeType);
        return 0;
    }
    ConnsvcUsbInterfaceInfo i;
    if (!findInterface(devName, &i))
        return 0;
    return pipeType == CONN_USB_PIPE_BULK_IN ? i.BulkInMaxPacketSize : i.BulkOutMaxPacketSize;
}

void Connsvc_USB_Util_SerialFromDescriptor(const std::uint8_t* d, std::size_t got, char* serial) {
    serial[0] = 0;
    if (got < 2)
        return;
    const std::size_t length = d[0];
    std::size_t count = length >= 128 ? 63 : (length >= 2 ? (length - 2) / 2 : 0);
    count = std::min(count, (got - 2) / 2);
    for (std::size_t k = 0; k < count; ++k)
        serial[k] = static_cast<char>(d[2 + 2 * k]);
    serial[count] = 0;
}

long Connsvc_USB_Util_GetUSBSerialNumber(const std::string& devName, char* serial) {
    serial[0] = 0;
    ConnsvcUsbInterfaceInfo i;
    if (!findInterface(devName, &i))
        return CONNSVC_ERROR_FAILED;
    if (i.SerialNumberIndex == 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "USB Serial Number not exist serialnumberindex : %d",
              i.SerialNumberIndex);
        return 5;
    }
    std::uint8_t d[259] = {};
    std::size_t got = 0;
    int st = host()->GetStringDescriptor(i.LocationId, 0, 0, d, sizeof d, &got);
    if (st != 0 || got < 4) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "DeviceRequest get descriptor failed. %08x",
              static_cast<unsigned>(st));
        return st != 0 ? st : CONNSVC_ERROR_FAILED;
    }
    const std::uint16_t language = static_cast<std::uint16_t>(d[2] | d[3] << 8);
    st = host()->GetStringDescriptor(i.LocationId, i.SerialNumberIndex, language, d, sizeof d, &got);
    if (st != 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "DeviceRequest get descriptor failed. %08x",
              static_cast<unsigned>(st));
        return st;
    }
    Connsvc_USB_Util_SerialFromDescriptor(d, got, serial);
    return 0;
}

long Connsvc_USB_GetInfo(std::string devName, ConnsvcUsbDevicePtr device) {
    if (!device) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "UsbDevice is NULL.");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (devName.empty()) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "DevName is empty.");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    Connsvc_USB_ParseDevName(devName, &device->VendorId, &device->ProductId, &device->LocationId,
                             &device->InterfaceNumber);
    device->UsbDeviceSpeed = Connsvc_USB_Util_GetDeviceSpeed(devName);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "Usb Device Speed is %d", device->UsbDeviceSpeed);
    device->UsbBulkInMaxPacketSize = Connsvc_USB_Util_GetMaxPacketSize(devName, CONN_USB_PIPE_BULK_IN);
    device->UsbBulkOutMaxPacketSize = Connsvc_USB_Util_GetMaxPacketSize(devName, CONN_USB_PIPE_BULK_OUT);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "Usb Device MaxPacketSize is %d",
          device->UsbBulkOutMaxPacketSize);
    if (Connsvc_USB_Util_GetUSBSerialNumber(devName, device->iSerialNumber) == 0)
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "Usb Device iSerialNumber is %s     ", device->iSerialNumber);
    return 0;
}

long Connsvc_USB_DeviceCreate(std::string devName, ConnsvcUsbDevicePtr* out) {
    ConnsvcUsbDevicePtr device;
    if (Connsvc_USB_DeviceNew(devName, &device) != 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_DeviceNew fail.");
        return CONNSVC_ERROR_FAILED;
    }
    long st = 0;
    std::shared_ptr<_IOUSBInterfaceContext> handle;
    do {
        if ((st = Connsvc_USB_GetInfo(devName, device)) != 0) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_GetInfo fail. status : %ld", st);
            st = CONNSVC_ERROR_FAILED;
            break;
        }
        Connsvc_USB_ApplyQueueCapacities(device);
        Connsvc_USB_StartThreads(device);
        handle = Connsvc_USB_HandleOpen(devName, nullptr);
        if (!handle) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_HandleOpen fail.");
            st = CONNSVC_ERROR_FAILED;
            break;
        }
        {
            std::lock_guard g(device->hDeviceLock);
            device->hDevice = handle;
        }
        Global.Usb.bSupportIoctl = false;
        device->ReadAsyncCount = 2;
        if (Connsvc_USB_ReadSomeAsyncOnce(device, device->ReadAsyncCount) != 0) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "multi read async failed, devname : %s )",
                  devName.c_str());
            st = CONNSVC_ERROR_FAILED;
            break;
        }
    } while (false);
    if (st != 0) {
        // A phone that cannot be made ready leaves nothing behind: its threads end too.
        device->DeviceState = STRUCT_STATE_DYING;
        Connsvc_USB_KeepAliveCancel(device);
        Connsvc_USB_StopThreads(device);
        std::shared_ptr<_IOUSBInterfaceContext> h;
        {
            std::lock_guard g(device->hDeviceLock);
            h = std::move(device->hDevice);
        }
        if (h)
            Connsvc_USB_HandleClose(h);
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "-- Status %ld", st);
        return st;
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Device Initiate");
    const long hs = Connsvc_USB_DeviceInitiate(device);
    if (hs != 0)
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR,
              "Connsvc_USB_DeviceInitiate failed but continue. status : %ld => Success", hs);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "Device Add");
    {
        std::lock_guard g(Global.Usb.UsbDeviceListLock);
        Global.Usb.UsbDeviceList.push_back(device);
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "device create succeed(use_count %ld)", device.use_count());
    if (out)
        *out = device;
    return 0;
}

ConnsvcUsbDevicePtr Connsvc_USB_DeviceFindByDevName(std::string devName) {
    if (devName.empty()) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "invalid parameter");
        return nullptr;
    }
    std::lock_guard g(Global.Usb.UsbDeviceListLock);
    for (const auto& d : Global.Usb.UsbDeviceList)
        if (d && devName == d->DevName)
            return d;
    return nullptr;
}

ConnsvcUsbDevicePtr Connsvc_USB_DeviceFindBySuid(std::string suid) {
    if (suid.empty()) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "invalid parameter");
        return nullptr;
    }
    std::lock_guard g(Global.Usb.UsbDeviceListLock);
    for (const auto& d : Global.Usb.UsbDeviceList)
        if (d && suid == d->Suid)
            return d;
    return nullptr;
}

ConnsvcUsbDevicePtr Connsvc_USB_DeviceFindByHandle(std::shared_ptr<_IOUSBInterfaceContext> handle) {
    if (!handle) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "invalid parameter");
        return nullptr;
    }
    std::lock_guard g(Global.Usb.UsbDeviceListLock);
    for (const auto& d : Global.Usb.UsbDeviceList) {
        if (!d)
            continue;
        std::lock_guard h(d->hDeviceLock);
        if (d->hDevice == handle)
            return d;
    }
    return nullptr;
}

void Connsvc_USB_DeviceRemove(ConnsvcUsbDevicePtr device) {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "%p DeviceState %d", static_cast<void*>(device.get()),
          device->DeviceState.load());
    auto& list = Global.Usb.UsbDeviceList;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == device) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "find match : UsbDevice");
            list.erase(it);
            return;
        }
    }
}

void Connsvc_USB_DeviceCloseAll() {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "close all begin");
    for (;;) {
        ConnsvcUsbDevicePtr first;
        {
            std::lock_guard g(Global.Usb.UsbDeviceListLock);
            if (Global.Usb.UsbDeviceList.empty())
                break;
            first = Global.Usb.UsbDeviceList.front();
        }
        Connsvc_USB_DeviceClose(first);
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "close all end");
}
