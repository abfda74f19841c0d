// Non-blocking TCP sockets bound to the loopback interface only.
#pragma once
#include <cstddef>
#include <cstdint>

// Listener on 127.0.0.1:port (port taken modulo 65536), SO_REUSEADDR, backlog 1, non-blocking.
// Returns the socket, or -1 with *stage set to 1 (create failed) or 2 (bind/listen failed).
int socket_listen_loopback(int port, int* stage);
// The port a listener is bound to (for port 0: the ephemeral one), or -1.
int socket_local_port(int fd);
// One non-blocking accept; the client is made non-blocking. -1 when none is waiting.
int socket_accept_nonblocking(int listener);
// True when a connection waits to be accepted on the listener (never waits itself).
bool socket_connection_waiting(int listener);
// One receive: > 0 bytes read, 0 orderly close, -1 error or nothing waiting.
long socket_receive(int fd, void* buf, size_t cap);
// Sends the bytes without raising SIGPIPE; results are not examined.
void socket_send_all(int fd, const void* data, size_t len);
// One send that never waits: bytes taken (0 when the socket buffer is full), or -1 when the peer is gone.
long socket_send_some(int fd, const void* data, size_t len);
void socket_close(int fd);
