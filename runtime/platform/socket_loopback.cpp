// POSIX sockets for the command server: loopback only, never blocking.
#include "platform/socket_loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace {
bool make_nonblocking(int fd) {
  // The present flags are read first and kept, since F_SETFL replaces the whole set.
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}
}  // namespace

int socket_listen_loopback(int port, int* stage) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (stage) *stage = 1;
    return -1;
  }
  const int one = 1;
  // Lets a restarted program bind the port again while old connections linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Only the low 16 bits count: 65616 becomes port 80. Port 0 lets the system choose, and
  // socket_local_port then tells which one it took.
  addr.sin_port = htons(static_cast<uint16_t>(static_cast<unsigned>(port) & 0xFFFFu));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The steps run in this order and stop at the first failure, each giving stage 2. The socket is
  // closed here because the caller gets only -1.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
      !make_nonblocking(fd)) {
    close(fd);
    if (stage) *stage = 2;
    return -1;
  }
  if (stage) *stage = 0;
  return fd;
}

int socket_local_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  return ntohs(addr.sin_port);
}

int socket_accept_nonblocking(int listener) {
  if (listener < 0) return -1;
  // On Linux an accepted socket does not inherit O_NONBLOCK from its listener, so it is set
  // separately below. SOCK_CLOEXEC closes the descriptor in programs started with exec.
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  if (!make_nonblocking(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool socket_connection_waiting(int listener) {
  if (listener < 0) return false;
  pollfd p{listener, POLLIN, 0};
  // A timeout of 0 makes this a pure look. The POLLIN test is needed because poll also returns 1
  // when it reports only an error on the socket.
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

long socket_receive(int fd, void* buf, size_t cap) {
  // A zero capacity is refused because recv would then return 0, which callers read as an orderly
  // close.
  if (fd < 0 || cap == 0) return -1;
  const ssize_t n = recv(fd, buf, cap, MSG_DONTWAIT);
  if (n < 0) return -1;
  return static_cast<long>(n);
}

void socket_send_all(int fd, const void* data, size_t len) {
  if (fd < 0) return;
  const char* p = static_cast<const char*>(data);
  // A non-blocking socket may take part of a long reply; a few retries, then the rest is dropped.
  for (int tries = 0; len > 0 && tries < 400; ++tries) {
    const ssize_t n = send(fd, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      // A partial send moves on at once without sleeping, but still uses up one of the 400 tries.
      p += n;
      len -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
    // Reached when the buffer is full or a signal came in. If every try ends here, the call lasts
    // at least 400 x 500 us = 200 ms before the rest is dropped.
    usleep(500);
  }
}

long socket_send_some(int fd, const void* data, size_t len) {
  if (fd < 0) return -1;
  if (len == 0) return 0;
  for (;;) {
    const ssize_t n = send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    // A full buffer is reported as 0 bytes taken, so the caller can keep its data and try later;
    // only other errors give -1.
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  }
}

void socket_close(int fd) {
  // A negative descriptor is ignored, so the -1 of a failed open or accept can be passed in.
  if (fd >= 0) close(fd);
}
