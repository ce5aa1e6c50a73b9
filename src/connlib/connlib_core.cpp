// Library-wide state, start-up and clean-up.
#include <cstdlib>

#include "conn/conn_buffer_pool.h"
#include "connlib/connlib_core.h"

_CONLIB_GLOBAL g_ConnLib;

namespace {
void CleanupSteps(bool releasePools);
}

_CONLIB_GLOBAL::~_CONLIB_GLOBAL() {
    // An application that never called ConnlibCleanup still must not leave
    // threads running at unload. The pools may already be gone by now (they
    // are statics of their own), so they are left to the process's end.
    if (DispatcherThread.joinable() || DeviceScan.NotifierThread.joinable()) {
        std::lock_guard<std::mutex> lifecycle(LifecycleLock);
        State.store(CONLIB_STATE_CLEANING);
        CleanupSteps(false);
    }
}

void ConnLibCore_Settings_ConfigRead() {
    g_ConnLib.ServiceAddress = "127.0.0.1";
    g_ConnLib.ServicePort = 50912;
    g_ConnLib.ResponseTimeoutMs = 5000;
    // Tests run the daemon on a free port and name it here.
    if (const char* port = std::getenv("TV_CONN_PORT")) {
        char* end = nullptr;
        long value = std::strtol(port, &end, 10);
        if (end != port && *end == '\0' && value > 0 && value <= 65535)
            g_ConnLib.ServicePort = static_cast<uint32_t>(value);
        else
            CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR, "TV_CONN_PORT is not a port: %s", port);
    }
}

bool ConnLibCore_CheckHeader(const _CONN_HEADER& lib, const _CONN_HEADER& app) {
    if (lib.Type == app.Type && lib.Revision == app.Revision && lib.Size == app.Size)
        return true;
    CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR, "Version mismatch");
    CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR, "Lib Header Type : %d, Header Rev : %d, Header Size : %d",
              lib.Type, lib.Revision, lib.Size);
    CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR,
              "Application Header Type : %d, Header Rev : %d, Header Size : %d", app.Type, app.Revision,
              app.Size);
    return false;
}

namespace {

// The steps of clean-up after the state went to 3. Caller holds the lifecycle lock.
void CleanupSteps(bool releasePools) {
    // Waiting exports return at once; new exchanges are refused (state 3).
    ConnRequestItemListCleanup(&g_ConnLib.RequestList);
    // Every export still inside the library finishes before anything is freed.
    std::unique_lock<std::shared_mutex> life(g_ConnLib.LifeLock);

    // No completion handler runs from here on, so sockets close in place.
    ConnLibCore_Service_StopDispatcher();
    ConnLibCore_DeviceScan_Deinit();
    ConnLibCore_DestroyAllStack();
    ConnLibCore_HandleTable_FreeAll();
    // Destroying the I/O service drops the handlers that never ran, with the
    // last references to their sockets and buffers.
    g_ConnLib.IoService.reset();
    if (releasePools) {
        WriteBufferPool::release_memory();
        ReadBufferPool::release_memory();
    }
    g_ConnLib.State.store(CONLIB_STATE_CLEANED);
}

}  // namespace

long ConnLibCore_Startup() {
    DlSetDebugParameter(const_cast<char*>("CSLIB"), nullptr, nullptr, 0, 0, 0);
    CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_NOTICE, "ConnLibCore_Startup begin");
    std::lock_guard<std::mutex> lifecycle(g_ConnLib.LifecycleLock);
    uint32_t state = g_ConnLib.State.load();
    if (state == CONLIB_STATE_STARTING || state == CONLIB_STATE_STARTED) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_NOTICE, "Connectivity library already started");
        return 4;
    }
    CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_NOTICE, "FILE VERSION: %s", CONN_FILE_VERSION);
    g_ConnLib.State.store(CONLIB_STATE_STARTING);
    g_ConnLib.HandleTable.NextHandle.store(1);
    g_ConnLib.DispatcherCount.store(0);
    ConnLibCore_Settings_ConfigRead();

    long r = ConnLibCore_DeviceScan_Init();
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR, "ConnLibCore_Cleanup cleanup");
        g_ConnLib.State.store(CONLIB_STATE_CLEANING);
        CleanupSteps(true);
        return r;
    }
    g_ConnLib.State.store(CONLIB_STATE_STARTED);
    CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_NOTICE, "ConnLibCore_Startup ends(state %u)",
              g_ConnLib.State.load());
    return 0;
}

long ConnLibCore_Cleanup() {
    CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_NOTICE, "ConnLibCore_Cleanup begins(state %u)",
              g_ConnLib.State.load());
    if (std::this_thread::get_id() == g_ConnLib.DeviceScan.NotifierThread.get_id()) {
        // Clean-up ends the notifier thread and waits for it: from one of its own
        // callbacks that wait could never end.
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_ERROR,
                  "ConnlibCleanup called from a notification callback; refused");
        return CONN_ERROR_NOT_SUPPORTED;
    }
    std::lock_guard<std::mutex> lifecycle(g_ConnLib.LifecycleLock);
    uint32_t state = g_ConnLib.State.load();
    if (state == CONLIB_STATE_CLEANING || state == CONLIB_STATE_CLEANED) {
        CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_NOTICE, "Connectivity library already cleanup (state %u)",
                  state);
        return 0;
    }
    g_ConnLib.State.store(CONLIB_STATE_CLEANING);
    CleanupSteps(true);
    CSLIB_LOG(CSLIB_AREA_GENERAL, DBG_LEVEL_NOTICE, "ConnLibCore_Cleanup ends(state %u)",
              g_ConnLib.State.load());
    return 0;
}
