/* A plain C program that uses only the public header: starts the library
 * against the daemon named by TV_CONN_PORT, lists the phones, opens a stack
 * and a device handle for the first phone, and cleans up (with the argument
 * "--no-cleanup" it exits with the library still started, which must end the
 * process just as cleanly). Exits 0 when every step answered as expected;
 * prints the failing step otherwise. */
#include <stdio.h>
#include <string.h>

#include <tl_conn_lib2.h>

static int failures = 0;

static void check(const char* step, long got, long want) {
    if (got != want) {
        fprintf(stderr, "%s: got %ld, want %ld\n", step, got, want);
        ++failures;
    }
}

static void on_notification(int category, int type, void* info) {
    (void)category;
    (void)type;
    (void)info;
}

int main(int argc, char** argv) {
    int cleanup = !(argc > 1 && strcmp(argv[1], "--no-cleanup") == 0);
    long stack = 0;
    check("stack open before start-up", ConnlibStackOpen(&stack), CONN_ERROR_NOT_STARTED);
    check("start-up", ConnlibStartup(), CONN_SUCCESS);
    check("start-up again", ConnlibStartup(), CONN_ALREADY_STARTED);
    check("stack open", ConnlibStackOpen(&stack), CONN_SUCCESS);

    _CONN_NOTIFICATION_PARAM reg;
    memset(&reg, 0, sizeof reg);
    reg.Header.Type = CONN_NOTIFICATION_PARAM_TYPE;
    reg.Header.Revision = CONN_NOTIFICATION_PARAM_REVISION;
    reg.Header.Size = sizeof reg;
    reg.bRegister = 1;
    reg.Category = CONN_NOTI_CATEGORY_DEVICE;
    reg.NotiCallback = on_notification;
    check("register", ConnlibStackRegisterNotification(stack, &reg), CONN_SUCCESS);

    _CONN_DEVICE_INFO* list = NULL;
    int count = 0;
    long r;
    int tries = 0;
    while ((r = ConnlibGetDeviceList(&list, &count)) == CONN_DEVICE_LIST_NOT_READY && tries++ < 1000000) {
    }
    check("device list", r, CONN_SUCCESS);
    if (count > 0) {
        long device = 0;
        check("device open", ConnlibDeviceOpen(stack, (unsigned char*)list[0].Suid, &device), CONN_SUCCESS);
        check("device close", ConnlibDeviceClose(device), CONN_SUCCESS);
        check("list free", ConnlibGetDeviceListFree(list), CONN_SUCCESS);
    }
    if (!cleanup) {
        printf("phones: %d (library left started)\n", count);
        return failures == 0 ? 0 : 1;
    }
    check("stack close", ConnlibStackClose(stack), CONN_SUCCESS);
    check("clean-up", ConnlibCleanup(), CONN_SUCCESS);
    printf("phones: %d\n", count);
    return failures == 0 ? 0 : 1;
}
