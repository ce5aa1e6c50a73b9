// Fuzzes the library's handling of what the daemon sends on its sockets: the
// bytes are cut by the shared stream reader (1,024-byte buffer, as the
// library's), indications go to the device-scan handler, which keeps the
// device list, the device handles and the notification queue.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conn/conn_parser.h"
#include "connlib/connlib_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        DlSetDebugParameter("CSLIB", nullptr, nullptr, 0, 1, 0);
        DbgOutSetSink([](const char*, void*) {}, nullptr);
        return true;
    }();
    (void)quiet;

    ConnStreamReader reader(1024);
    reader.Append(data, size);
    ConnMessageView view;
    for (ConnParseError e; (e = reader.Next(&view)) != ConnParseError::kTruncated;) {
        if (e != ConnParseError::kNone)
            continue;
        switch (view.MessageId()) {
            case CONN_STACK_MSG_DEVICEADD:
            case CONN_STACK_MSG_DEVICEREMOVE:
            case CONN_STACK_MSG_APP_ATTACHED:
            case CONN_STACK_MSG_DEVICE_ATTACHED: {
                // The handler gets its own copy, as the receive buffer is reused.
                uint8_t copy[1024];
                std::memcpy(copy, view.Bytes(), view.MessageLength());
                ConnLibCore_DeviceScan_ListenHandler(view.MessageId(), copy, view.MessageLength());
                if (view.MessageId() == CONN_STACK_MSG_DEVICEADD) {
                    // A device handle for the phone, so that removal and
                    // re-attachment have handles to drop.
                    auto ind = view.Read<_CONN_STACK_DEVICEADD_IND>();
                    unsigned char suid[CONN_SUID_SIZE];
                    ConnProtCopyText(reinterpret_cast<char*>(suid), sizeof suid, ind.Suid, sizeof ind.Suid);
                    long handle = 0;
                    ConnLibCoreDeviceOpen(1, suid, &handle);
                }
                break;
            }
            default:
                break;
        }
        _CONN_DEVICE_INFO* list = nullptr;
        int count = 0;
        if (ConnLibCore_DeviceScan_GetList(&list, &count) == 0 && list)
            ConnLibCore_DeviceScan_ListFree(list);
    }
    // Drops the device list, the queued notifications and every handle the
    // table still owns, as clean-up does.
    ConnLibCore_DeviceScan_Deinit();
    ConnLibCore_HandleTable_FreeAll();
    return 0;
}
