// A TCP socket listening on 127.0.0.1, for the phone's servers that run on a thread of their own
// rather than on an event loop.
#pragma once

#include <cstdint>

namespace phonesim {

// A socket listening on 127.0.0.1 at `port` (0: a free one) with room for `backlog` waiting
// connections, its port in `bound`; -1 with errno saying why it could not.
int listenOnLoopback(uint16_t port, int backlog, uint16_t* bound);

}  // namespace phonesim
