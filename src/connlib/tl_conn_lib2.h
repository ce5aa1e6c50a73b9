/*
 * tl_conn_lib2: the application's way to phones attached by USB, through the
 * connection daemon tl_conn_service2 on 127.0.0.1 (port 50912, or the port in
 * the environment variable TV_CONN_PORT).
 *
 * Every function returns a long status: 0 success; 1 device list not ready
 * yet; 4 already started; negative codes for failures (conn/conn_types.h).
 * Calls that ask the daemon block for at most 5,000 ms. Notification
 * callbacks run on the library's own notifier thread, one at a time; they may
 * call the library, except ConnlibCleanup, which answers
 * CONN_ERROR_NOT_SUPPORTED there. Handles are numbers above 0; 0 is never a
 * handle.
 */
#ifndef TL_CONN_LIB2_H
#define TL_CONN_LIB2_H

#include "conn/conn_types.h"

#if defined(TL_CONN_LIB2_BUILDING)
#define TL_CONN_LIB2_API __attribute__((visibility("default")))
#else
#define TL_CONN_LIB2_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

TL_CONN_LIB2_API long ConnlibStartup(void);
TL_CONN_LIB2_API long ConnlibCleanup(void);

TL_CONN_LIB2_API long ConnlibStackOpen(long* hStack);
TL_CONN_LIB2_API long ConnlibStackClose(long hStack);
TL_CONN_LIB2_API long ConnlibStackRegisterNotification(long hStack, _CONN_NOTIFICATION_PARAM* param);

/* The array is the caller's to free with ConnlibGetDeviceListFree; with no
 * phone attached the list is null and the count 0. */
TL_CONN_LIB2_API long ConnlibGetDeviceList(_CONN_DEVICE_INFO** deviceInfo, int* count);
TL_CONN_LIB2_API long ConnlibGetDeviceListFree(_CONN_DEVICE_INFO* deviceInfo);

TL_CONN_LIB2_API long ConnlibDeviceOpen(long hStack, unsigned char* suid, long* hDevice);
TL_CONN_LIB2_API long ConnlibDeviceClose(long hDevice);

TL_CONN_LIB2_API long ConnlibConnectionOpen(long hDevice, _CONN_CONNECTION_PARAM* param, long* hConnection);
TL_CONN_LIB2_API long ConnlibConnectionClose(long hConnection);
/* ipAddr: a buffer of at least 16 bytes. */
TL_CONN_LIB2_API long ConnlibConnectionGetIpAddr(long hConnection, char* ipAddr);
TL_CONN_LIB2_API long ConnlibConnectionGetPort(long hConnection, int* port);
TL_CONN_LIB2_API long ConnlibConnectionGetClientIpAddr(long hConnection, char* ipAddr);
TL_CONN_LIB2_API long ConnlibConnectionGetClientPort(long hConnection, int* port);

#ifdef __cplusplus
}
#endif

#endif /* TL_CONN_LIB2_H */
