// The handle table, stacks and device handles.
#include <algorithm>
#include <cstring>

#include "connlib/connlib_core.h"

namespace {

template <class T>
void Erase(std::vector<T*>& v, T* item) {
    v.erase(std::remove(v.begin(), v.end(), item), v.end());
}

void LogRegistrations(const _STACK_ITEM* stack) {
    CSLIB_LOG(CSLIB_AREA_DUMP, DBG_LEVEL_INFO, "NotiParamUsb. bRegister %u, Category %u, NotiCallback %p",
              stack->NotiParamUsb.bRegister, stack->NotiParamUsb.Category,
              reinterpret_cast<void*>(stack->NotiParamUsb.NotiCallback));
    CSLIB_LOG(CSLIB_AREA_DUMP, DBG_LEVEL_INFO, "NotiParamApp. bRegister %u, Category %u, NotiCallback %p",
              stack->NotiParamApp.bRegister, stack->NotiParamApp.Category,
              reinterpret_cast<void*>(stack->NotiParamApp.NotiCallback));
}

// Caller holds the main lock: the stack leaves the list and the table; the caller frees it.
std::unique_ptr<_CSLIB_ITEM> Stack_Remove(_STACK_ITEM* stack) {
    Erase(g_ConnLib.StackList, stack);
    LogRegistrations(stack);
    return ConnLibCore_HandleTable_Take(stack->Self);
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

// Closes the stack's daemon connection, then frees it (outside the main lock).
void Stack_Free(std::unique_ptr<_CSLIB_ITEM> item) {
    if (!item)
        return;
    auto* stack = static_cast<_STACK_ITEM*>(item.get());
    ConnLibCore_Service_Close(stack->Socket, stack->Endpoint);
}

}  // namespace

// --- Handle table ------------------------------------------------------------

long ConnLibCore_HandleTable_Reserve() {
    return static_cast<long>(g_ConnLib.HandleTable.NextHandle.fetch_add(1));
}

void ConnLibCore_HandleTable_Insert(long handle, std::unique_ptr<_CSLIB_ITEM> item) {
    std::lock_guard<std::mutex> guard(g_ConnLib.HandleTable.Lock);
    item->Self = handle;
    g_ConnLib.HandleTable.Entries.emplace_back(handle, std::move(item));
}

long ConnLibCore_HandleTable_HandleGenerate(std::unique_ptr<_CSLIB_ITEM> item) {
    if (!item) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR, "Item Parameter is Null");
        return CONN_ERROR_HANDLE_GENERATION;
    }
    long handle = ConnLibCore_HandleTable_Reserve();
    try {
        ConnLibCore_HandleTable_Insert(handle, std::move(item));
    } catch (const std::bad_alloc&) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR, "Handle Table mallocation fail");
        return CONN_ERROR_HANDLE_GENERATION;
    }
    return handle;
}

_CSLIB_ITEM* ConnLibCore_HandleTable_ItemFind(long handle) {
    if (handle == 0) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR, "Item handle is invalid (Handle %08lx)", handle);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_ConnLib.HandleTable.Lock);
    for (const auto& [h, item] : g_ConnLib.HandleTable.Entries) {
        if (h == handle)
            return item.get();
    }
    return nullptr;
}

std::unique_ptr<_CSLIB_ITEM> ConnLibCore_HandleTable_Take(long handle) {
    if (handle == 0) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR, "Item handle is invalid (Handle %08lx)", handle);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_ConnLib.HandleTable.Lock);
    auto& entries = g_ConnLib.HandleTable.Entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first == handle) {
            std::unique_ptr<_CSLIB_ITEM> item = std::move(it->second);
            entries.erase(it);
            CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_VERBOSE, "Find and Remove matched item (Handle %ld)",
                      handle);
            return item;
        }
    }
    return nullptr;
}

_STACK_ITEM* ConnLibCore_Stack_Find(long handle) {
    if (handle < 1)
        return nullptr;
    _CSLIB_ITEM* item = ConnLibCore_HandleTable_ItemFind(handle);
    if (!item || item->ItemType != CSLIB_ITEM_STACK) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR,
                  "ConnLibCore_HandleTable_ItemFind can not find Stack item. Stackhandle : %ld", handle);
        return nullptr;
    }
    return static_cast<_STACK_ITEM*>(item);
}

_STACK_ITEM* ConnLibCore_Stack_FindBySocket(const boost::asio::ip::tcp::socket* socket) {
    for (_STACK_ITEM* stack : g_ConnLib.StackList) {
        if (stack->Socket.get() == socket) {
            CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_VERBOSE, "Find matched item with socket");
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
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR,
                  "Can not find DeviceHandleItem in HandleTable. DeviceHandle : %ld", handle);
        return nullptr;
    }
    return static_cast<_DEVICEHANDLE_ITEM*>(item);
}

_CONNECTION_ITEM* ConnLibCore_Connection_Find(long handle) {
    if (handle < 1)
        return nullptr;
    _CSLIB_ITEM* item = ConnLibCore_HandleTable_ItemFind(handle);
    if (!item || item->ItemType != CSLIB_ITEM_CONNECTION) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR,
                  "ConnLibCore_HandleTable_ItemFind can not find connection item. ConnectionHandle : %ld",
                  handle);
        return nullptr;
    }
    return static_cast<_CONNECTION_ITEM*>(item);
}

void ConnLibCore_HandleTable_FreeAll() {
    std::vector<std::pair<long, std::unique_ptr<_CSLIB_ITEM>>> entries;
    {
        std::lock_guard<std::mutex> guard(g_ConnLib.HandleTable.Lock);
        entries.swap(g_ConnLib.HandleTable.Entries);
    }
    // Freed here, outside the table's lock: device handles opened for a phone not in the list
    // (or whose stack was gone) and connections whose device handle went belong to no list.
}

// --- Device handles ------------------------------------------------------------

void ConnLibCore_DeviceHandle_Remove(_DEVICEHANDLE_ITEM* handle) {
    if (_DEVICE_ITEM* device = ConnLibCore_DeviceScan_DeviceItemFindBySuid(handle->Suid))
        Erase(device->DeviceHandles, handle);
    else
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_INFO, "Can not find Device Item. Suid : %s", handle->Suid);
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
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_INFO, "Can not find Stack Item. StackHandle : %ld",
                  handle->Stack);
}

void ConnLibCore_DeviceHandle_Cleanup(_DEVICEHANDLE_ITEM* handle) {
    while (!handle->Connections.empty()) {
        _CONNECTION_ITEM* connection = handle->Connections.front();
        handle->Connections.erase(handle->Connections.begin());
        ConnLibCore_HandleTable_Take(connection->Self);  // freed here
    }
}

void ConnLibCore_DeviceHandle_Free(_DEVICEHANDLE_ITEM* handle) {
    ConnLibCore_HandleTable_Take(handle->Self);  // freed here
}

void ConnLibCore_DestroyAllStack() {
    std::vector<std::unique_ptr<_CSLIB_ITEM>> gone;
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        while (!g_ConnLib.StackList.empty()) {
            _STACK_ITEM* stack = g_ConnLib.StackList.front();
            CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_INFO, "stack destroy %p", static_cast<void*>(stack));
            // Its device handles are dropped while it is still in the list, so
            // that they can find it; then it leaves.
            Stack_Cleanup(stack);
            gone.push_back(Stack_Remove(stack));
        }
    }
    for (auto& stack : gone)
        Stack_Free(std::move(stack));
}

// --- Exports' operations -----------------------------------------------------------

long ConnLibCoreStackOpen(long* hStack) {
    std::unique_ptr<_STACK_ITEM> owned(new (std::nothrow) _STACK_ITEM());
    if (!owned) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "ConnLibCore_Stack_New fail");
        return CONN_ERROR_NO_MEMORY;
    }
    _STACK_ITEM* stack = owned.get();
    long handle = ConnLibCore_HandleTable_HandleGenerate(std::move(owned));
    if (handle < 1) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Stack handle generation failed. handle : %ld", handle);
        return CONN_ERROR_NO_MEMORY;
    }
    // Not in the stack list yet: only this call knows the stack.
    auto fail = [stack](long status) {
        Stack_Free(ConnLibCore_HandleTable_Take(stack->Self));
        return status;
    };
    long r = ConnLibCore_Service_Open(&stack->Socket, &stack->Endpoint);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "ConnLibCore_Service_Open fail");
        return fail(r);
    }
    r = ConnLibCore_Service_GetVersion(stack->Socket);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "ConnLibCore_Service_SetMode fail status : %ld", r);
        return fail(r);
    }
    r = ConnLibCore_Service_SetMode(CONN_STACK_SET_MODE_CONNECTION, stack->Socket);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "ConnLibCore_Service_SetMode fail");
        return fail(r);
    }
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        g_ConnLib.StackList.push_back(stack);
    }
    *hStack = stack->Self;
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_NOTICE, "ConnLibCoreStackOpen ends (handle:%ld)", stack->Self);
    return 0;
}

long ConnLibCoreStackClose(long hStack) {
    std::unique_ptr<_CSLIB_ITEM> gone;
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        _STACK_ITEM* stack = ConnLibCore_Stack_Find(hStack);
        if (!stack) {
            CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR,
                      "ConnLibCore_Stack_Find can not find stack item. StackHandle : %ld", hStack);
            return CONN_ERROR_NOT_FOUND;
        }
        Stack_Cleanup(stack);
        gone = Stack_Remove(stack);
    }
    Stack_Free(std::move(gone));
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, "ends");
    return 0;
}

long ConnLibCoreStackRegisterNotification(long hStack, _CONN_NOTIFICATION_PARAM* param) {
    std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
    _STACK_ITEM* stack = ConnLibCore_Stack_Find(hStack);
    if (!stack)
        return CONN_ERROR_NO_STACK;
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
    std::unique_ptr<_DEVICEHANDLE_ITEM> owned(new (std::nothrow) _DEVICEHANDLE_ITEM());
    if (!owned) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "ConnLibCore_DeviceHandle_New failed");
        return CONN_ERROR_NO_MEMORY;
    }
    _DEVICEHANDLE_ITEM* handle = owned.get();
    ConnProtCopyText(handle->Suid, sizeof handle->Suid, reinterpret_cast<const char*>(suid),
                     CONN_SUID_SIZE - 1);
    handle->Stack = hStack;
    std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
    if (ConnLibCore_HandleTable_HandleGenerate(std::move(owned)) < 1) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "ConnLibCore_HandleTable_HandleGenerate failed");
        return CONN_ERROR_NO_MEMORY;
    }
    // Attach to the phone's device item and to the stack; a handle for a phone
    // not in the list, or on a stack that is gone, stays valid but attached to
    // nothing until it is closed.
    if (_DEVICE_ITEM* device = ConnLibCore_DeviceScan_DeviceItemFindBySuid(handle->Suid)) {
        device->DeviceHandles.push_back(handle);
        if (_STACK_ITEM* stack = ConnLibCore_Stack_Find(hStack)) {
            stack->DeviceHandles.push_back(handle);
            CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, "Added device handle successfully");
        } else {
            CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Can not find Stack Item");
        }
    } else {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Can not find Device Item");
    }
    *hDevice = handle->Self;
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_NOTICE, "ConnLibCoreDeviceOpen ends (handle:%ld)", handle->Self);
    return 0;
}

long ConnLibCoreDeviceClose(long hDevice) {
    std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
    _DEVICEHANDLE_ITEM* handle = ConnLibCore_DeviceHandle_Find(hDevice);
    if (!handle) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR,
                  "ConnLibCore_DeviceHandle_Find can not find device handle item. Devicehandle : %ld",
                  hDevice);
        return 0;
    }
    ConnLibCore_DeviceHandle_Remove(handle);
    ConnLibCore_DeviceHandle_Cleanup(handle);
    ConnLibCore_DeviceHandle_Free(handle);
    return 0;
}
