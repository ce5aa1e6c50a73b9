/*
 * Records that cross the connection library's C interface and, for
 * `_CONN_CONNECTION_PARAM`, also travel inside CONNECTIONOPEN requests.
 *
 * Plain C so that the library's public header can include it; shared by the
 * library, the daemon and the application. Every layout is fixed: the
 * application and the library must agree on each offset, so each one is
 * checked at compile time.
 */
#ifndef TV_CONN_CONN_TYPES_H
#define TV_CONN_CONN_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CONN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define CONN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Status codes of the library's interface (long). */
#define CONN_SUCCESS 0L
#define CONN_DEVICE_LIST_NOT_READY 1L
#define CONN_ALREADY_STARTED 4L
#define CONN_ERROR_NOT_FOUND (-1L)
#define CONN_ERROR_NO_MEMORY (-2L)
#define CONN_ERROR_INVALID_PARAMETER (-4L)
#define CONN_ERROR_HANDLE_GENERATION (-5L)
#define CONN_ERROR_TIMEOUT (-7L)
#define CONN_ERROR_UNKNOWN_PROTOCOL (-8L)
#define CONN_ERROR_NOT_CONNECTED (-9L)
#define CONN_ERROR_CONNECT_FAILED (-10L)
#define CONN_ERROR_NO_STACK (-12L)
#define CONN_ERROR_DEVICE_NOT_FOUND (-13L)
#define CONN_ERROR_NOT_STARTED (-14L)
#define CONN_ERROR_NOT_SUPPORTED (-17L)
#define CONN_ERROR_VERSION_MISMATCH (-18L)
#define CONN_ERROR_LISTEN_OPEN (-21L)
#define CONN_ERROR_LISTEN_OPTION (-22L)
#define CONN_ERROR_LISTEN_BIND (-23L)
#define CONN_ERROR_LISTEN_LISTEN (-24L)
#define CONN_ERROR_PORT_IN_USE (-25L)
#define CONN_ERROR_SOCKET_BUFFER (-26L)

/* Opens every parameter block; a block whose three values differ from the
 * library's is refused with CONN_ERROR_VERSION_MISMATCH. */
typedef struct _CONN_HEADER {
    uint8_t Type;
    uint8_t Revision;
    uint16_t Size;
} _CONN_HEADER;

#define CONN_DEVICE_INFO_TYPE 1
#define CONN_DEVICE_INFO_REVISION 3
#define CONN_CONNECTION_PARAM_TYPE 1
#define CONN_CONNECTION_PARAM_REVISION 1
#define CONN_NOTIFICATION_PARAM_TYPE 1
#define CONN_NOTIFICATION_PARAM_REVISION 1
#define CONN_APP_INFO_TYPE 1
#define CONN_APP_INFO_REVISION 1

#define CONN_SUID_SIZE 64
#define CONN_MODEL_NAME_SIZE 64
#define CONN_SERIAL_NUMBER_SIZE 64
#define CONN_DEVICE_PATH_SIZE 256
#define CONN_APP_TAG_SIZE 256
#define CONN_IP_ADDR_SIZE 16

/* One attached phone (476 bytes; header 1, 3, 476). Texts are NUL-terminated. */
typedef struct _CONN_DEVICE_INFO {
    _CONN_HEADER Header;
    char Suid[CONN_SUID_SIZE];
    char ModelName[CONN_MODEL_NAME_SIZE];
    char iSerialNumber[CONN_SERIAL_NUMBER_SIZE];
    uint16_t UsbVendorId;
    uint16_t UsbProductId;
    char DevicePath[CONN_DEVICE_PATH_SIZE];
    int32_t State; /* 1 online, 0 offline */
    int32_t Id;    /* the daemon's number for the phone */
    int32_t UsbDeviceSpeed;
    int32_t UsbBulkInMaxPacketSize;
    int32_t UsbBulkOutMaxPacketSize;
} _CONN_DEVICE_INFO;

/* Operation value of a bidirectional tunnel (UDP with a client port only). */
#define CONN_OPERATION_BIDIRECTIONAL 3
#define CONN_PROTOCOL_TCP 6
#define CONN_PROTOCOL_UDP 17

/* The tunnel the application asks for (28 bytes; header 1, 1, 28). */
typedef struct _CONN_CONNECTION_PARAM {
    _CONN_HEADER Header;
    int32_t Operation;
    int32_t IpFamily;
    int32_t Protocol; /* 6 TCP, 17 UDP */
    int32_t Port;     /* phone-side port */
    int8_t DynamicPort;
    uint8_t Reserved[3];
    int32_t ClientPort; /* second port of a bidirectional UDP tunnel */
} _CONN_CONNECTION_PARAM;

typedef enum CONN_NOTI_CATEGORY {
    CONN_NOTI_CATEGORY_DEVICE = 1,
    CONN_NOTI_CATEGORY_APP = 2
} CONN_NOTI_CATEGORY;

typedef enum CONN_NOTI_TYPE {
    CONN_NOTI_TYPE_DEVICEADD = 1,
    CONN_NOTI_TYPE_DEVICEREMOVE = 2,
    CONN_NOTI_TYPE_APPATTACH = 3,
    CONN_NOTI_TYPE_DEVICEATTACH = 4
} CONN_NOTI_TYPE;

/* Called on the library's notifier thread; `info` is a _CONN_DEVICE_INFO for
 * category 1 and a _CONN_APP_INFO for category 2, valid only during the call.
 * The callback must not call back into the library. */
typedef void (*CONN_NOTI_CALLBACK)(int category, int type, void* info);

/* A stack's callback registration (24 bytes; header 1, 1, 24). */
typedef struct _CONN_NOTIFICATION_PARAM {
    _CONN_HEADER Header;
    uint32_t bRegister; /* 1 registers, anything else clears */
    uint32_t Category;  /* a CONN_NOTI_CATEGORY */
    uint32_t Reserved;
    CONN_NOTI_CALLBACK NotiCallback;
} _CONN_NOTIFICATION_PARAM;

/* An application attached on a phone (324 bytes; header 1, 1, 324). */
typedef struct _CONN_APP_INFO {
    _CONN_HEADER Header;
    char AppTag[CONN_APP_TAG_SIZE];
    char Suid[CONN_SUID_SIZE];
} _CONN_APP_INFO;

CONN_STATIC_ASSERT(sizeof(_CONN_HEADER) == 4, "_CONN_HEADER size");
CONN_STATIC_ASSERT(offsetof(_CONN_HEADER, Size) == 2, "_CONN_HEADER.Size");

CONN_STATIC_ASSERT(sizeof(_CONN_DEVICE_INFO) == 476, "_CONN_DEVICE_INFO size");
CONN_STATIC_ASSERT(offsetof(_CONN_DEVICE_INFO, Suid) == 4, "_CONN_DEVICE_INFO.Suid");
CONN_STATIC_ASSERT(offsetof(_CONN_DEVICE_INFO, ModelName) == 68, "_CONN_DEVICE_INFO.ModelName");
CONN_STATIC_ASSERT(offsetof(_CONN_DEVICE_INFO, iSerialNumber) == 132, "_CONN_DEVICE_INFO.iSerialNumber");
CONN_STATIC_ASSERT(offsetof(_CONN_DEVICE_INFO, UsbVendorId) == 196, "_CONN_DEVICE_INFO.UsbVendorId");
CONN_STATIC_ASSERT(offsetof(_CONN_DEVICE_INFO, UsbProductId) == 198, "_CONN_DEVICE_INFO.UsbProductId");
CONN_STATIC_ASSERT(offsetof(_CONN_DEVICE_INFO, DevicePath) == 200, "_CONN_DEVICE_INFO.DevicePath");
CONN_STATIC_ASSERT(offsetof(_CONN_DEVICE_INFO, State) == 456, "_CONN_DEVICE_INFO.State");
CONN_STATIC_ASSERT(offsetof(_CONN_DEVICE_INFO, Id) == 460, "_CONN_DEVICE_INFO.Id");
CONN_STATIC_ASSERT(offsetof(_CONN_DEVICE_INFO, UsbDeviceSpeed) == 464, "_CONN_DEVICE_INFO.UsbDeviceSpeed");
CONN_STATIC_ASSERT(offsetof(_CONN_DEVICE_INFO, UsbBulkInMaxPacketSize) == 468,
                   "_CONN_DEVICE_INFO.UsbBulkInMaxPacketSize");
CONN_STATIC_ASSERT(offsetof(_CONN_DEVICE_INFO, UsbBulkOutMaxPacketSize) == 472,
                   "_CONN_DEVICE_INFO.UsbBulkOutMaxPacketSize");

CONN_STATIC_ASSERT(sizeof(_CONN_CONNECTION_PARAM) == 28, "_CONN_CONNECTION_PARAM size");
CONN_STATIC_ASSERT(offsetof(_CONN_CONNECTION_PARAM, Operation) == 4, "_CONN_CONNECTION_PARAM.Operation");
CONN_STATIC_ASSERT(offsetof(_CONN_CONNECTION_PARAM, IpFamily) == 8, "_CONN_CONNECTION_PARAM.IpFamily");
CONN_STATIC_ASSERT(offsetof(_CONN_CONNECTION_PARAM, Protocol) == 12, "_CONN_CONNECTION_PARAM.Protocol");
CONN_STATIC_ASSERT(offsetof(_CONN_CONNECTION_PARAM, Port) == 16, "_CONN_CONNECTION_PARAM.Port");
CONN_STATIC_ASSERT(offsetof(_CONN_CONNECTION_PARAM, DynamicPort) == 20, "_CONN_CONNECTION_PARAM.DynamicPort");
CONN_STATIC_ASSERT(offsetof(_CONN_CONNECTION_PARAM, ClientPort) == 24, "_CONN_CONNECTION_PARAM.ClientPort");

CONN_STATIC_ASSERT(sizeof(void*) == 8, "the interface records are laid out for 64-bit processes");
CONN_STATIC_ASSERT(sizeof(_CONN_NOTIFICATION_PARAM) == 24, "_CONN_NOTIFICATION_PARAM size");
CONN_STATIC_ASSERT(offsetof(_CONN_NOTIFICATION_PARAM, bRegister) == 4, "_CONN_NOTIFICATION_PARAM.bRegister");
CONN_STATIC_ASSERT(offsetof(_CONN_NOTIFICATION_PARAM, Category) == 8, "_CONN_NOTIFICATION_PARAM.Category");
CONN_STATIC_ASSERT(offsetof(_CONN_NOTIFICATION_PARAM, NotiCallback) == 16,
                   "_CONN_NOTIFICATION_PARAM.NotiCallback");

CONN_STATIC_ASSERT(sizeof(_CONN_APP_INFO) == 324, "_CONN_APP_INFO size");
CONN_STATIC_ASSERT(offsetof(_CONN_APP_INFO, AppTag) == 4, "_CONN_APP_INFO.AppTag");
CONN_STATIC_ASSERT(offsetof(_CONN_APP_INFO, Suid) == 260, "_CONN_APP_INFO.Suid");

#ifdef __cplusplus
}
#endif

#endif /* TV_CONN_CONN_TYPES_H */
