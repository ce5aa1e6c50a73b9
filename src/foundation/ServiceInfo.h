// Where the desktop reaches one phone port: the phone's address and the same port on
// Wi-Fi, or the local end of a forward over USB. Shared by every channel's view
// of the connection record; a port below 1 means setting up the forward failed.
#pragma once

#include <QString>

struct ServiceInfo {
    QString ipAddress;
    int port = 0;
    // The local port number that another program holds, when that is why the forward could not
    // be opened (the daemon's end of a forward keeps the phone's port number); 0 otherwise.
    int heldLocalPort = 0;
};
