#pragma once

#include <cstdint>

#include <mysql.h>

namespace db {

// Which open connection holds each database socket, by descriptor, so that a
// waiter may keep the socket registered with its poller between waits. A
// holder's number is never used again in the process: a socket that closed
// and whose descriptor a new connection took is never taken for the old one.

// After a connect: `m`'s socket is held by it, under a new number; the
// socket's descriptor, for the release (-1: none).
int HoldSocket(MYSQL* m);
// Before `m` closes: the socket `fd` that HoldSocket gave is held by nobody
// (the library may have closed it already, and a new connection taken it).
void ReleaseSocket(MYSQL* m, int fd);
// The holder of `fd` when that is `m`; 0 otherwise (a connect under way, a
// socket the library closed and a new connection took).
std::uint64_t SocketHolder(MYSQL* m, int fd);

}  // namespace db
