// The fifteen exported functions: each checks the library's state and its
// parameters, then calls the internal operation of the same role while it
// holds the life lock shared, so that a concurrent clean-up waits for it.
#include "connlib/tl_conn_lib2.h"

#include "connlib/connlib_core.h"

namespace {

class ExportScope {
public:
    ExportScope() : life_(g_ConnLib.LifeLock, std::defer_lock) {
        uint32_t state = g_ConnLib.State.load();
        if (state == CONLIB_STATE_STARTED) {
            life_.lock();
            state = g_ConnLib.State.load();  // clean-up may have begun meanwhile
            if (state == CONLIB_STATE_STARTED) {
                started_ = true;
                return;
            }
            life_.unlock();
        }
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Connectivity library not started state : %u", state);
    }
    bool started() const { return started_; }

private:
    std::shared_lock<std::shared_mutex> life_;
    bool started_ = false;
};

}  // namespace

long ConnlibStartup(void) {
    return ConnLibCore_Startup();
}

long ConnlibCleanup(void) {
    return ConnLibCore_Cleanup();
}

long ConnlibStackOpen(long* hStack) {
    ExportScope scope;
    if (!scope.started())
        return CONN_ERROR_NOT_STARTED;
    if (!hStack) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "hStack == NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return ConnLibCoreStackOpen(hStack);
}

long ConnlibStackClose(long hStack) {
    ExportScope scope;
    if (!scope.started())
        return CONN_ERROR_NOT_STARTED;
    if (hStack <= 0) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Stack handle is invalid");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return ConnLibCoreStackClose(hStack);
}

long ConnlibStackRegisterNotification(long hStack, _CONN_NOTIFICATION_PARAM* param) {
    ExportScope scope;
    if (!scope.started())
        return CONN_ERROR_NOT_STARTED;
    if (hStack < 1 || !param) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Stackhandle or Param is invalid");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    const _CONN_HEADER expected = {CONN_NOTIFICATION_PARAM_TYPE, CONN_NOTIFICATION_PARAM_REVISION,
                                   sizeof(_CONN_NOTIFICATION_PARAM)};
    if (!ConnLibCore_CheckHeader(expected, param->Header))
        return CONN_ERROR_VERSION_MISMATCH;
    return ConnLibCoreStackRegisterNotification(hStack, param);
}

long ConnlibGetDeviceList(_CONN_DEVICE_INFO** deviceInfo, int* count) {
    ExportScope scope;
    if (!scope.started())
        return CONN_ERROR_NOT_STARTED;
    if (!deviceInfo || !count) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "DeviceInfo == NULL || Count == NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return ConnLibCore_DeviceScan_GetList(deviceInfo, count);
}

long ConnlibGetDeviceListFree(_CONN_DEVICE_INFO* deviceInfo) {
    ExportScope scope;
    if (!scope.started()) {
        // The list is the caller's plain allocation: free it even when clean-up has begun, so a
        // list taken just before ConnlibCleanup is never lost. The status still says "not started".
        if (deviceInfo)
            ConnLibCore_DeviceScan_ListFree(deviceInfo);
        return CONN_ERROR_NOT_STARTED;
    }
    if (!deviceInfo) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "DeviceInfo is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return ConnLibCore_DeviceScan_ListFree(deviceInfo);
}

long ConnlibDeviceOpen(long hStack, unsigned char* suid, long* hDevice) {
    ExportScope scope;
    if (!scope.started())
        return CONN_ERROR_NOT_STARTED;
    if (hStack < 1 || !suid) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "hStack or Suid is invalid value");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!hDevice) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "hDevice is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return ConnLibCoreDeviceOpen(hStack, suid, hDevice);
}

long ConnlibDeviceClose(long hDevice) {
    ExportScope scope;
    if (!scope.started())
        return 0;
    if (hDevice <= 0)
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "hDevice is invalid value");
    ConnLibCoreDeviceClose(hDevice);
    return 0;
}

long ConnlibConnectionOpen(long hDevice, _CONN_CONNECTION_PARAM* param, long* hConnection) {
    ExportScope scope;
    if (!scope.started())
        return CONN_ERROR_NOT_STARTED;
    if (hDevice < 1 || !param) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "hDevice or Param is invalid value");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!hConnection) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "hConnection is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return ConnLibCoreConnectionOpen(hDevice, param, hConnection);
}

long ConnlibConnectionClose(long hConnection) {
    CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_NOTICE, "ConnLibCoreConnectionClose begin (handle:%ld)",
              hConnection);
    ExportScope scope;
    if (!scope.started())
        return 0;
    if (hConnection < 1) {
        CSLIB_LOG(CSLIB_AREA_EXPORT, DBG_LEVEL_ERROR, "Connection handle is invalid");
        return 0;
    }
    return ConnLibCoreConnectionClose(hConnection);
}

long ConnlibConnectionGetIpAddr(long hConnection, char* ipAddr) {
    ExportScope scope;
    if (!scope.started())
        return CONN_ERROR_NOT_STARTED;
    return ConnLibCoreConnectionGetIpAddr(hConnection, ipAddr, false);
}

long ConnlibConnectionGetPort(long hConnection, int* port) {
    ExportScope scope;
    if (!scope.started())
        return CONN_ERROR_NOT_STARTED;
    return ConnLibCoreConnectionGetPort(hConnection, port);
}

long ConnlibConnectionGetClientIpAddr(long hConnection, char* ipAddr) {
    ExportScope scope;
    if (!scope.started())
        return CONN_ERROR_NOT_STARTED;
    return ConnLibCoreConnectionGetIpAddr(hConnection, ipAddr, true);
}

long ConnlibConnectionGetClientPort(long hConnection, int* port) {
    ExportScope scope;
    if (!scope.started())
        return CONN_ERROR_NOT_STARTED;
    return ConnLibCoreConnectionGetClientPort(hConnection, port);
}
