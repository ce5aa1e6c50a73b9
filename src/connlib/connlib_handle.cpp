// The handle table, stacks and device handles.
#include <algorithm>
#include <cstring>
#include <set>

#include "connlib/connlib_core.h"

namespace {

template <class T>
void Erase(std::vector<T*>& v, T* item) {
    v.erase(std::remove(v.begin(), v.end(), item), v.end());
}

void LogRegistrations(const _STACK_ITEM* stack) {
    CSLIB_LOG(CSLIB_AREA_DUMP, 3, "NotiParamUsb. bRegister %u, Category %u, NotiCallback %p",
              stack->NotiParamUsb.bRegister, stack->NotiParamUsb.Category,
              reinterpret_cast<void*>(stack->NotiParamUsb.NotiCallback));
    CSLIB_LOG(CSLIB_AREA_DUMP, 3, "NotiParamApp. bRegister %u, Category %u, NotiCallback %p",
              stack->NotiParamApp.bRegister, stack->NotiParamApp.Category,
              reinterpret_cast<void*>(stack->NotiParamApp.NotiCallback));
}

// Caller holds the main lock.
void Stack_Remove(_STACK_ITEM* stack) {
    Erase(g_ConnLib.StackList, stack);
    ConnLibCore_HandleTable_HandleToTrash(stack->Self);
    LogRegistrations(stack);
}

// Caller holds the main lock: drops every device handle, first to last. The
// socket is closed by the caller after it released the lock, since closing
// waits for the dispatcher thread, which may itself wait for the lock.
void Stack_Cleanup(_STACK_ITEM* stack) {
    while (!stack->DeviceHandles.empty()) {
        _DEVICEHANDLE_ITEM* handle = stack->DeviceHandles.front();
        stack->DeviceHandles.erase(stack->DeviceHandles.begin());
        ConnLibCore_DeviceHandle_Remove(handle);
        ConnLibCore_DeviceHandle_Cleanup(handle);
        ConnLibCore_DeviceHandle_Free(handle);
    }
}

void Stack_Free(_STACK_ITEM* stack) {
    ConnLibCore_Service_Close(stack->Socket, stack->Endpoint);
    delete stack;
}

}  // namespace

// --- Handle table ------------------------------------------------------------

long ConnLibCore_HandleTable_Reserve() {
    return static_cast<long>(g_ConnLib.HandleTable.NextHandle.fetch_add(1));
}

void ConnLibCore_HandleTable_Insert(long handle, _CSLIB_ITEM* item) {
    std::lock_guard<std::mutex> guard(g_ConnLib.HandleTable.Lock);
    item->Self = handle;
    g_ConnLib.HandleTable.Entries.emplace_back(handle, item);
}

long ConnLibCore_HandleTable_HandleGenerate(_CSLIB_ITEM* item) {
    if (!item) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, 1, "Item Parameter is Null");
        return -5;
    }
    long handle = ConnLibCore_HandleTable_Reserve();
    try {
        ConnLibCore_HandleTable_Insert(handle, item);
    } catch (const std::bad_alloc&) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, 1, "Handle Table mallocation fail");
        return -5;
    }
    return handle;
}

_CSLIB_ITEM* ConnLibCore_HandleTable_ItemFind(long handle) {
    if (handle == 0) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, 1, "Item handle is invalid (Handle %08lx)", handle);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_ConnLib.HandleTable.Lock);
    for (const auto& [h, item] : g_ConnLib.HandleTable.Entries) {
        if (h == handle)
            return item;
    }
    return nullptr;
}

void ConnLibCore_HandleTable_HandleToTrash(long handle) {
    if (handle == 0) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, 1, "Item handle is invalid (Handle %08lx)", handle);
        return;
    }
    std::lock_guard<std::mutex> guard(g_ConnLib.HandleTable.Lock);
    auto& entries = g_ConnLib.HandleTable.Entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first == handle) {
            entries.erase(it);
            CSLIB_LOG(CSLIB_AREA_GENERAL, 5, "Find and Remove matched item (Handle %ld)", handle);
            return;
        }
    }
}

_STACK_ITEM* ConnLibCore_Stack_Find(long handle) {
    if (handle < 1)
        return nullptr;
    _CSLIB_ITEM* item = ConnLibCore_HandleTable_ItemFind(handle);
    if (!item || item->ItemType != CSLIB_ITEM_STACK) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, 1,
                  "ConnLibCore_HandleTable_ItemFind can not find Stack item. Stackhandle : %ld", handle);
        return nullptr;
    }
    return static_cast<_STACK_ITEM*>(item);
}

_STACK_ITEM* ConnLibCore_Stack_FindBySocket(const boost::asio::ip::tcp::socket* socket) {
    for (_STACK_ITEM* stack : g_ConnLib.StackList) {
        if (stack->Socket.get() == socket) {
            CSLIB_LOG(CSLIB_AREA_GENERAL, 5, "Find matched item with socket");
            return stack;
        }
    }
    return nullptr;
}

_DEVICEHANDLE_ITEM* ConnLibCore_DeviceHandle_Find(long handle) {
    if (handle < 1)
        return nullptr;
    _CSLIB_ITEM* item = ConnLibCore_HandleTable_ItemFind(handle);
    if (!item || item->ItemType != CSLIB_ITEM_DEVICEHANDLE) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, 1, "Can not find DeviceHandleItem in HandleTable. DeviceHandle : %ld",
                  handle);
        return nullptr;
    }
    return static_cast<_DEVICEHANDLE_ITEM*>(item);
}

_CONNECTION_ITEM* ConnLibCore_Connection_Find(long handle) {
    if (handle < 1)
        return nullptr;
    _CSLIB_ITEM* item = ConnLibCore_HandleTable_ItemFind(handle);
    if (!item || item->ItemType != CSLIB_ITEM_CONNECTION) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, 1,
                  "ConnLibCore_HandleTable_ItemFind can not find connection item. ConnectionHandle : %ld",
                  handle);
        return nullptr;
    }
    return static_cast<_CONNECTION_ITEM*>(item);
}

void ConnLibCore_HandleTable_FreeOrphans() {
    std::vector<std::pair<long, _CSLIB_ITEM*>> entries;
    {
        std::lock_guard<std::mutex> guard(g_ConnLib.HandleTable.Lock);
        entries.swap(g_ConnLib.HandleTable.Entries);
    }
    // Device handles opened for a phone not in the list (or whose stack was
    // gone) and connections that lost their device handle belong to no list;
    // clean-up frees them here.
    std::set<_CSLIB_ITEM*> freed;
    for (auto& [handle, item] : entries) {
        if (item->ItemType != CSLIB_ITEM_DEVICEHANDLE)
            continue;
        auto* device = static_cast<_DEVICEHANDLE_ITEM*>(item);
        for (_CONNECTION_ITEM* connection : device->Connections) {
            freed.insert(connection);
            delete connection;
        }
        device->Connections.clear();
        freed.insert(device);
        delete device;
    }
    for (auto& [handle, item] : entries) {
        if (freed.count(item))
            continue;
        if (item->ItemType == CSLIB_ITEM_CONNECTION)
            delete static_cast<_CONNECTION_ITEM*>(item);
        else if (item->ItemType == CSLIB_ITEM_STACK)
            delete static_cast<_STACK_ITEM*>(item);
    }
}

// --- Device handles ------------------------------------------------------------

void ConnLibCore_DeviceHandle_Remove(_DEVICEHANDLE_ITEM* handle) {
    ConnLibCore_HandleTable_HandleToTrash(handle->Self);
    if (_DEVICE_ITEM* device = ConnLibCore_DeviceScan_DeviceItemFindBySuid(handle->Suid))
        Erase(device->DeviceHandles, handle);
    else
        CSLIB_LOG(CSLIB_AREA_GENERAL, 3, "Can not find Device Item. Suid : %s", handle->Suid);
    // The stack is looked up in the list, not the table: a stack being torn
    // down has already left the table.
    _STACK_ITEM* stack = nullptr;
    for (_STACK_ITEM* s : g_ConnLib.StackList) {
        if (s->Self == handle->Stack)
            stack = s;
    }
    if (stack)
        Erase(stack->DeviceHandles, handle);
    else
        CSLIB_LOG(CSLIB_AREA_GENERAL, 3, "Can not find Stack Item. StackHandle : %ld", handle->Stack);
}

void ConnLibCore_DeviceHandle_Cleanup(_DEVICEHANDLE_ITEM* handle) {
    while (!handle->Connections.empty()) {
        _CONNECTION_ITEM* connection = handle->Connections.front();
        handle->Connections.erase(handle->Connections.begin());
        ConnLibCore_HandleTable_HandleToTrash(connection->Self);
        delete connection;
    }
}

void ConnLibCore_DeviceHandle_Free(_DEVICEHANDLE_ITEM* handle) {
    delete handle;
}

void ConnLibCore_DestroyAllStack() {
    std::vector<_STACK_ITEM*> gone;
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        while (!g_ConnLib.StackList.empty()) {
            _STACK_ITEM* stack = g_ConnLib.StackList.front();
            CSLIB_LOG(CSLIB_AREA_GENERAL, 3, "stack destroy %p", static_cast<void*>(stack));
            // Its device handles are dropped while it is still in the list, so
            // that they can find it; then it leaves.
            Stack_Cleanup(stack);
            Stack_Remove(stack);
            gone.push_back(stack);
        }
    }
    for (_STACK_ITEM* stack : gone)
        Stack_Free(stack);
}

// --- Exports' operations -----------------------------------------------------------

long ConnLibCoreStackOpen(long* hStack) {
    auto* stack = new (std::nothrow) _STACK_ITEM();
    if (!stack) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, 1, "ConnLibCore_Stack_New fail");
        return -2;
    }
    long handle = ConnLibCore_HandleTable_HandleGenerate(stack);
    if (handle < 1) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, 1, "Stack handle generation failed. handle : %ld", handle);
        delete stack;
        return -2;
    }
    auto fail = [stack](long status) {
        ConnLibCore_HandleTable_HandleToTrash(stack->Self);
        Stack_Free(stack);
        return status;
    };
    long r = ConnLibCore_Service_Open(&stack->Socket, &stack->Endpoint);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, 1, "ConnLibCore_Service_Open fail");
        return fail(r);
    }
    r = ConnLibCore_Service_GetVersion(stack->Socket);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, 1, "ConnLibCore_Service_SetMode fail status : %ld", r);
        return fail(r);
    }
    r = ConnLibCore_Service_SetMode(CONN_STACK_SET_MODE_CONNECTION, stack->Socket);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, 1, "ConnLibCore_Service_SetMode fail");
        return fail(r);
    }
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        g_ConnLib.StackList.push_back(stack);
    }
    *hStack = stack->Self;
    CSLIB_LOG(CSLIB_AREA_EXPORT, 2, "ConnLibCoreStackOpen ends (handle:%ld)", stack->Self);
    return 0;
}

long ConnLibCoreStackClose(long hStack) {
    _STACK_ITEM* stack = nullptr;
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        stack = ConnLibCore_Stack_Find(hStack);
        if (!stack) {
            CSLIB_LOG(CSLIB_AREA_EXPORT, 1,
                      "ConnLibCore_Stack_Find can not find stack item. StackHandle : %ld", hStack);
            return -1;
        }
        Stack_Cleanup(stack);
        Stack_Remove(stack);
    }
    Stack_Free(stack);
    CSLIB_LOG(CSLIB_AREA_EXPORT, 3, "ends");
    return 0;
}

long ConnLibCoreStackRegisterNotification(long hStack, _CONN_NOTIFICATION_PARAM* param) {
    std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
    _STACK_ITEM* stack = ConnLibCore_Stack_Find(hStack);
    if (!stack)
        return -12;
    _CONN_NOTIFICATION_PARAM* slot = nullptr;
    if (param->Category == CONN_NOTI_CATEGORY_DEVICE)
        slot = &stack->NotiParamUsb;
    else if (param->Category == CONN_NOTI_CATEGORY_APP)
        slot = &stack->NotiParamApp;
    if (slot) {
        if (param->bRegister == 1)
            *slot = *param;
        else
            *slot = _CONN_NOTIFICATION_PARAM{};
    }
    LogRegistrations(stack);
    return 0;
}

long ConnLibCoreDeviceOpen(long hStack, unsigned char* suid, long* hDevice) {
    auto* handle = new (std::nothrow) _DEVICEHANDLE_ITEM();
    if (!handle) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, 1, "ConnLibCore_DeviceHandle_New failed");
        return -2;
    }
    ConnProtCopyText(handle->Suid, sizeof handle->Suid, reinterpret_cast<const char*>(suid),
                     CONN_SUID_SIZE - 1);
    handle->Stack = hStack;
    std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
    if (ConnLibCore_HandleTable_HandleGenerate(handle) < 1) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, 1, "ConnLibCore_HandleTable_HandleGenerate failed");
        delete handle;
        return -2;
    }
    // Attach to the phone's device item and to the stack; a handle for a phone
    // not in the list, or on a stack that is gone, stays valid but attached to
    // nothing until it is closed.
    if (_DEVICE_ITEM* device = ConnLibCore_DeviceScan_DeviceItemFindBySuid(handle->Suid)) {
        device->DeviceHandles.push_back(handle);
        if (_STACK_ITEM* stack = ConnLibCore_Stack_Find(hStack)) {
            stack->DeviceHandles.push_back(handle);
            CSLIB_LOG(CSLIB_AREA_EXPORT, 3, "Added device handle successfully");
        } else {
            CSLIB_LOG(CSLIB_AREA_EXPORT, 1, "Can not find Stack Item");
        }
    } else {
        CSLIB_LOG(CSLIB_AREA_EXPORT, 1, "Can not find Device Item");
    }
    *hDevice = handle->Self;
    CSLIB_LOG(CSLIB_AREA_EXPORT, 2, "ConnLibCoreDeviceOpen ends (handle:%ld)", handle->Self);
    return 0;
}

long ConnLibCoreDeviceClose(long hDevice) {
    std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
    _DEVICEHANDLE_ITEM* handle = ConnLibCore_DeviceHandle_Find(hDevice);
    if (!handle) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, 1,
                  "ConnLibCore_DeviceHandle_Find can not find device handle item. Devicehandle : %ld",
                  hDevice);
        return 0;
    }
    ConnLibCore_DeviceHandle_Remove(handle);
    ConnLibCore_DeviceHandle_Cleanup(handle);
    ConnLibCore_DeviceHandle_Free(handle);
    return 0;
}
