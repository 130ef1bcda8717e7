#pragma once

#include <mysql.h>

namespace db {

// Sets a new handle to the client's non-blocking mode, which every call of
// Await needs. False when the library could not set it up (out of memory).
bool SetNonBlocking(MYSQL* m);

// The wait that a suspended non-blocking call asked for (`status`: the
// MYSQL_WAIT_* bits), through the current waiter; what came, as those bits.
int AwaitStatus(MYSQL* m, int status);

inline MYSQL* HandleOf(MYSQL* m) { return m; }
inline MYSQL* HandleOf(MYSQL_STMT* stmt) { return stmt->mysql; }
inline MYSQL* HandleOf(MYSQL_RES* res) { return res->handle; }

// One blocking client call run as its *_start/*_cont pair, so that its waits
// on the network go through the current waiter: on a blocking thread the
// same as the blocking call, in a coroutine a yield of the io thread. The
// handle is looked up only while the call is suspended (a close frees it).
template <typename R, typename H, typename... Params, typename... Args>
R Await(int (*start)(R*, H*, Params...), int (*cont)(R*, H*, int), H* handle, Args... args) {
    R ret{};
    int status = start(&ret, handle, args...);
    while (status != 0) status = cont(&ret, handle, AwaitStatus(HandleOf(handle), status));
    return ret;
}

// The same for the calls without a result (close, free_result).
template <typename H>
void Await(int (*start)(H*), int (*cont)(H*, int), H* handle) {
    int status = start(handle);
    while (status != 0) status = cont(handle, AwaitStatus(HandleOf(handle), status));
}

}  // namespace db
