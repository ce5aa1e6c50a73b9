// tl_conn_service2: the USB connection daemon. Run without arguments (by its systemd unit).
#include "conndaemon/connsvc_global.h"

int main(int argc, char** argv) {
    return Connsvc_Main(argc, argv);
}
