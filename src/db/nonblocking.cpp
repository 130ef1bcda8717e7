#include "db/nonblocking.hpp"

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "db/socket_holders.hpp"
#include "db/wait.hpp"

namespace db {

bool SetNonBlocking(MYSQL* m) { return mysql_options(m, MYSQL_OPT_NONBLOCK, nullptr) == 0; }

int AwaitStatus(MYSQL* m, int status) {
    short events = 0;
    if (status & MYSQL_WAIT_READ) events |= POLLIN;
    if (status & MYSQL_WAIT_WRITE) events |= POLLOUT;
    if (status & MYSQL_WAIT_EXCEPT) events |= POLLPRI;
    // The read and write time-outs come back here as the call's time-out.
    std::chrono::milliseconds timeout{-1};
    if (status & MYSQL_WAIT_TIMEOUT) timeout = std::chrono::milliseconds(mysql_get_timeout_value_ms(m));
    int fd = static_cast<int>(mysql_get_socket(m));
    // No socket to wait on: the call fails as timed out rather than waiting forever.
    if (fd < 0) return MYSQL_WAIT_TIMEOUT;
    // The library's error texts read errno after the wait (a failed connect).
    int saved = errno;
    short ready = CurrentWaiter().WaitHeldSocket(fd, SocketHolder(m, fd), events, timeout);
    errno = saved;
    if (ready == 0) return MYSQL_WAIT_TIMEOUT;
    int out = 0;
    if (ready & POLLIN) out |= MYSQL_WAIT_READ;
    if (ready & POLLOUT) out |= MYSQL_WAIT_WRITE;
    if (ready & POLLPRI) out |= MYSQL_WAIT_EXCEPT;
    // An error or hang-up: the library's next read or write meets it.
    if (ready & (POLLERR | POLLHUP | POLLNVAL)) out |= status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE);
    return out;
}

}  // namespace db
