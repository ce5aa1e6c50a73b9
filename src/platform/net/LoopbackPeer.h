// Who is at the other end of a local connection: the user id that owns a socket of this
// machine, looked up by its addresses in the kernel's socket table (NETLINK_SOCK_DIAG,
// inet_diag). The daemon serves only its own user on 127.0.0.1, and a loopback TCP or UDP
// socket carries no credentials of its own (SO_PEERCRED is for Unix-domain sockets alone).
//
// Plain system calls, no Qt; safe on any thread (each call opens its own netlink socket).
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

namespace net {

// The uid that created the IPPROTO_TCP or IPPROTO_UDP socket whose own address is `local` and
// whose other end is `remote` (both sockaddr_in, or both sockaddr_in6). For UDP, `remote` is
// the address the socket would take a datagram from; an unconnected socket bound to `local`
// matches as the kernel would deliver to it. Returns 0 and sets `*uid`, or a negative errno:
// -ENOENT when no such socket exists (a listening TCP socket or a closing one standing for the
// connection does not count), -EAFNOSUPPORT for other address families or mixed ones.
int socketOwnerUid(int protocol, const sockaddr* local, const sockaddr* remote, uid_t* uid);

// The uid that created the TCP socket listening where a connection to `local` (a sockaddr_in or
// sockaddr_in6) would go: bound to that address or to every address, on its port. 0 and `*uid`,
// -ENOENT when nothing listens there (a port held only by connections, or free), or a negative
// errno as above.
int tcpListenerUid(const sockaddr* local, uid_t* uid);

// The uid of the process at the other end of the connected TCP socket `fd` on this machine
// (the owner of the socket whose address is `fd`'s peer). 0 or a negative errno, as above.
int tcpPeerUid(int fd, uid_t* uid);

// The uid owning the UDP socket at `peer` that `fd` exchanges datagrams with: the sender of a
// datagram `fd` received from `peer`, or the socket a datagram from `fd` to `peer` reaches.
int udpPeerUid(int fd, const sockaddr* peer, uid_t* uid);

}  // namespace net
