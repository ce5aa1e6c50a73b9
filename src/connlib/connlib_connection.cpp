// Tunnelled connections: CONNECTIONOPEN and CONNECTIONCLOSE on the device
// handle's stack socket, and the getters of the host-side address and ports.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "conn/conn_buffer_pool.h"
#include "conn/conn_parser.h"
#include "connlib/connlib_core.h"

namespace {

void LogParam(long handle, const _CONN_CONNECTION_PARAM& p) {
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, "Handle : %ld ", handle);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, "Header Type : %d ", p.Header.Type);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, "Header Rev : %d ", p.Header.Revision);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, "Header Size : %d ", p.Header.Size);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, "Operation : %d ", p.Operation);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, "IpFamily : %d ", p.IpFamily);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, "Protocol : %d ", p.Protocol);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, "Port : %d ", p.Port);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, "DynamicPort : %d ", p.DynamicPort);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, "ClientPort : %d ", p.ClientPort);
}

// What an exchange needs from the stack and the device handle, copied under
// the main lock so that the wait for the daemon runs without it.
struct Route {
    ServiceSocket socket;
    char suid[CONN_SUID_SIZE] = {};
};

// Caller holds the main lock.
long FindRoute(long hStack, long hDevice, Route* route) {
    _STACK_ITEM* stack = ConnLibCore_Stack_Find(hStack);
    if (!stack) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR,
                  "ConnLibCore_Stack_Find can't find stack item StackHandle:%ld", hStack);
        return CONN_ERROR_NOT_FOUND;
    }
    _DEVICEHANDLE_ITEM* device = ConnLibCore_DeviceHandle_Find(hDevice);
    if (!device) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR,
                  "ConnLibCore_DeviceHandle_Find can't find device handle item DeviceHandle:%ld", hDevice);
        return CONN_ERROR_NOT_FOUND;
    }
    route->socket = stack->Socket;
    std::memcpy(route->suid, device->Suid, sizeof route->suid);
    return 0;
}

// Sends one request on the route's socket; on success `view` holds the response.
long Exchange(const Route& route, const uint8_t* request, int length, ConnPoolChunk<ReadBufferPool>& read,
              ConnMessageView* view) {
    int responseLength = 0;
    _CONN_STACK_MESSAGE_STATUS status = CONN_STACK_STATUS_SUCCESS;
    long r =
        ConnLibCore_Service_MessageSend(route.socket, request, length, read.data(), &responseLength, &status);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "ConnLibCore_Service_MessageSend failed  status:%ld",
                  r);
        return r;
    }
    if (status != CONN_STACK_STATUS_SUCCESS) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Response data return failure status:%u", status);
        return ConnProtoMessageStatusToConnError(status);
    }
    if (responseLength <= 0 || ConnProtParseMessage(read.data(), static_cast<size_t>(responseLength), view) !=
                                   ConnParseError::kNone) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Response data is null status:%ld",
                  CONN_ERROR_NOT_FOUND);
        return CONN_ERROR_NOT_FOUND;
    }
    return 0;
}

long ConnectionOpenExchange(_CONNECTION_ITEM* item) {
    Route route;
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        long r = FindRoute(item->Stack, item->hDevice, &route);
        if (r != 0)
            return r;
    }
    ConnPoolChunk<WriteBufferPool> write;
    ConnPoolChunk<ReadBufferPool> read;
    if (!write.valid() || !read.valid()) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Buffer for trasfer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    ConnProtBuildConnectionOpenReq(write.data(), 0, route.suid, sizeof route.suid - 1, &item->Param);
    ConnMessageView view;
    long r = Exchange(route, write.data(), sizeof(_CONN_STACK_CONNECTIONOPEN_REQ), read, &view);
    if (r != 0)
        return r;
    auto rsp = view.Read<_CONN_STACK_CONNECTIONOPEN_RESP>();
    item->CfgId = rsp.CfgId;
    item->ResponsePort = rsp.ResponsePort;
    item->ResponseClientPort = rsp.ResponseClientPort;
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_VERBOSE, "ConnectionItem Self : %ld", item->Self);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_VERBOSE, "ConnectionItem RequestPort : %u", item->RequestPort);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_VERBOSE, "ConnectionItem ResponsePort : %u", item->ResponsePort);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_VERBOSE, "ConnectionItem ResponseClientPort : %u",
              item->ResponseClientPort);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_VERBOSE, "ConnectionItem CfgId : %u", item->CfgId);
    return 0;
}

// A host-side port of a checked connection handle's tunnel: its client port (`client`) or its
// own; 0 and CONN_ERROR_NOT_FOUND for a handle that names no connection.
long ConnectionPort(long hConnection, bool client, int* port) {
    std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
    _CONNECTION_ITEM* item = ConnLibCore_Connection_Find(hConnection);
    if (!item) {
        *port = 0;
        return CONN_ERROR_NOT_FOUND;
    }
    *port = static_cast<int>(client ? item->ResponseClientPort : item->ResponsePort);
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, client ? "ClientPort %d" : "HostPort %d", *port);
    return 0;
}

}  // namespace

long ConnLibCoreConnectionOpen(long hDevice, _CONN_CONNECTION_PARAM* param, long* hConnection) {
    LogParam(hDevice, *param);
    const _CONN_HEADER expected = {CONN_CONNECTION_PARAM_TYPE, CONN_CONNECTION_PARAM_REVISION,
                                   sizeof(_CONN_CONNECTION_PARAM)};
    if (!ConnLibCore_CheckHeader(expected, param->Header))
        return CONN_ERROR_VERSION_MISMATCH;
    if (param->Operation == CONN_OPERATION_BIDIRECTIONAL &&
        (param->Protocol != CONN_PROTOCOL_UDP || param->ClientPort == 0)) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR,
                  "Bidirectino must be UDP protocol and have clientport. operation : %d, protocol : %d, "
                  "clientport : %d",
                  param->Operation, param->Protocol, param->ClientPort);
        return CONN_ERROR_NOT_SUPPORTED;
    }

    std::unique_ptr<_CONNECTION_ITEM> owned(new (std::nothrow) _CONNECTION_ITEM());
    _CONNECTION_ITEM* item = owned.get();
    if (!item) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Connection Item allocation fail");
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "ConnLibCore_Connection_New failed");
        return CONN_ERROR_NO_MEMORY;
    }
    // The handle is numbered now but enters the table only when the item is
    // linked: until then no other call can find, and free, the item in use.
    item->Self = ConnLibCore_HandleTable_Reserve();
    item->hDevice = hDevice;
    std::memcpy(&item->Param, param, sizeof item->Param);
    item->RequestPort = static_cast<uint32_t>(param->Port);
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        _DEVICEHANDLE_ITEM* device = ConnLibCore_DeviceHandle_Find(hDevice);
        if (!device) {
            CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR,
                      "ConnLibCore_HandleTable_ItemFind can not find device handle item. DeviceHandle : %ld",
                      hDevice);
            CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "ConnLibCore_Connection_New failed");
            return CONN_ERROR_NO_MEMORY;
        }
        item->Stack = device->Stack;
    }

    long r = ConnectionOpenExchange(item);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "ConnLibCore_Connection_Open failed. Status : %ld", r);
        return r;
    }

    std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
    ConnLibCore_HandleTable_Insert(item->Self, std::move(owned));
    if (_DEVICEHANDLE_ITEM* device = ConnLibCore_DeviceHandle_Find(hDevice))
        device->Connections.push_back(item);
    else
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR,
                  "ConnLibCore_HandleTable_ItemFind can not find device handle item. Devicehandle : %ld",
                  hDevice);
    *hConnection = item->Self;
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_NOTICE, "ConnLibCoreConnectionOpen ends (handle:%ld)", item->Self);
    return 0;
}

long ConnLibCoreConnectionClose(long hConnection) {
    _CONNECTION_ITEM* item = nullptr;
    std::unique_ptr<_CSLIB_ITEM> owned;
    Route route;
    long routeStatus = 0;
    {
        std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
        item = ConnLibCore_Connection_Find(hConnection);
        if (!item)
            return 0;
        owned = ConnLibCore_HandleTable_Take(item->Self);  // freed when the close is done
        if (_DEVICEHANDLE_ITEM* device = ConnLibCore_DeviceHandle_Find(item->hDevice)) {
            auto& list = device->Connections;
            list.erase(std::remove(list.begin(), list.end(), item), list.end());
        } else {
            CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR,
                      "ConnLibCore_HandleTable_ItemFind can not find device handle item. DeviceHandle : %ld",
                      item->hDevice);
        }
        routeStatus = FindRoute(item->Stack, item->hDevice, &route);
    }
    // The item is out of every list: the exchange runs without the main lock,
    // so indications and callbacks keep flowing while the daemon answers.
    long r = routeStatus;
    if (r == 0) {
        ConnPoolChunk<WriteBufferPool> write;
        ConnPoolChunk<ReadBufferPool> read;
        if (!write.valid() || !read.valid()) {
            r = CONN_ERROR_NO_MEMORY;
        } else {
            ConnProtBuildConnectionCloseReq(write.data(), route.suid, sizeof route.suid - 1, item->CfgId);
            ConnMessageView view;
            r = Exchange(route, write.data(), sizeof(_CONN_STACK_CONNECTIONCLOSE_REQ), read, &view);
        }
    }
    if (r != 0)
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "ConnLibCore_Connection_Close fail  status : %ld", r);
    owned.reset();
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_NOTICE, "ConnLibCoreConnectionClose ends");
    return 0;
}

long ConnLibCoreConnectionGetIpAddr(long hConnection, char* ipAddr, bool client) {
    if (hConnection < 1 || !ipAddr) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Receive invalid parameter");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
    if (!ConnLibCore_Connection_Find(hConnection)) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR,
                  "ConnLibCore_Connection_Find can not find Connection Item Handle : %ld", hConnection);
        return CONN_ERROR_NOT_FOUND;
    }
    std::snprintf(ipAddr, CONN_IP_ADDR_SIZE, "%s", g_ConnLib.ServiceAddress.c_str());
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_INFO, client ? "ClientIpAddr %s" : "HostIpAddr %s", ipAddr);
    return 0;
}

long ConnLibCoreConnectionGetPort(long hConnection, int* port) {
    if (hConnection == 0 || !port) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Receive invalid parameter");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return ConnectionPort(hConnection, false, port);
}

long ConnLibCoreConnectionGetClientPort(long hConnection, int* port) {
    if (hConnection < 1 || !port) {
        if (port)
            *port = 0;
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Receive invalid parameter");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return ConnectionPort(hConnection, true, port);
}
