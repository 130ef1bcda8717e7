#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/context.hpp"

namespace http {

class Router;

// Where a request's handlers run. On a coroutine of the connection's io
// thread by default: a database wait there yields the thread. On the io
// thread itself for answers that never wait (files, fixed texts). On a
// blocking pool for handlers that block otherwise or burn CPU, one pool for
// each kind of such work (WorkerPool::Of), so that calls that hang on one
// outside service never hold the threads of workbooks, thumbnails or another
// service.
enum class Placement {
    kIoThread,
    kCoroutine,
    kBlockingPool,   // blocking work of no kind below
    kWeChatCalls,    // the WeChat code exchange
    kServiceCalls,   // the outside cow-management service
    kWorkbooks,      // workbook imports and exports
    kImages,         // thumbnails
    kSerialPort,     // the routes that wait for the serial reader
};

// Request bodies by route: routes without a guard take up to 1 MiB; behind
// one, bodies take up to 16 MiB, and multipart forms, which go to disk as
// they arrive, up to 1 GiB.
inline constexpr std::uint64_t kOpenBodyBytes = 1ull << 20;
inline constexpr std::uint64_t kGuardedBodyBytes = 16ull << 20;
inline constexpr std::uint64_t kFormBodyBytes = 1ull << 30;

// A path prefix with its ordered middlewares; routes bound through it get both.
class RouterGroup {
public:
    RouterGroup(Router& router, std::string prefix, HandlersChain middlewares);

    RouterGroup Group(std::string_view prefix, HandlersChain middlewares = {}) const;
    // Middlewares added here run ahead of the routes bound after this call.
    RouterGroup& Use(Handler middleware);
    // The same for a guard: a middleware that never blocks (no database, no
    // file, no lock held for long), reads the request alone, and either
    // refuses it (answers and aborts) or lets it on, storing what it has
    // verified, with Next() as its last act. The route's leading guards run
    // on the io thread before the request's coroutine starts: a refusal is
    // answered there, with the chain run in its usual order around it, and
    // only accepted requests go on. Routes behind a guard take the larger
    // bodies (see BodyLimit).
    RouterGroup& UseGuard(Handler guard);

    // Routes bound after this call take bodies up to `bytes` (0: the default
    // rule of BodyLimit), whatever their type: a larger one is refused as it
    // arrives, before it is spooled whole.
    RouterGroup& LimitBodies(std::uint64_t bytes);

    void Handle(std::string_view method, std::string_view path, Handler handler);
    // For handlers that never wait (files, fixed texts): they run on the io
    // thread itself, without a coroutine.
    void HandleOnIoThread(std::string_view method, std::string_view path, Handler handler);
    // For handlers that block on something other than the database or burn
    // CPU: they run on the blocking pool of their kind (one of the blocking
    // placements), never on an io thread.
    void HandleBlocking(std::string_view method, std::string_view path, Handler handler,
                        Placement pool = Placement::kBlockingPool);
    void GET(std::string_view path, Handler handler) { Handle("GET", path, std::move(handler)); }
    void POST(std::string_view path, Handler handler) { Handle("POST", path, std::move(handler)); }
    void HEAD(std::string_view path, Handler handler) { Handle("HEAD", path, std::move(handler)); }

    const std::string& Prefix() const { return prefix_; }

private:
    void Bind(std::string_view method, std::string_view path, Handler handler, Placement place);

    Router* router_;
    std::string prefix_;
    HandlersChain middlewares_;
    std::uint64_t bodyLimit_ = 0;
};

// Method and path routes with ":name" (one segment) and "*name" (the rest)
// segments, the global middlewares that run for every request, the redirect
// of a path that matches only with or without its final "/", and 404 for the rest.
class Router {
public:
    enum class Mode { Debug, Release, Test };

    Router();
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Global middlewares, in the order they run.
    void Use(Handler middleware);
    // "debug" or "" (one line per bound route on standard output), "release", "test";
    // any other value throws core::StartupError naming it and the accepted ones.
    void SetMode(const std::string& mode);
    Mode GetMode() const { return mode_; }

    RouterGroup& Root() { return root_; }
    RouterGroup Group(std::string_view prefix, HandlersChain middlewares = {}) { return root_.Group(prefix, std::move(middlewares)); }
    void GET(std::string_view path, Handler handler) { root_.GET(path, std::move(handler)); }
    void POST(std::string_view path, Handler handler) { root_.POST(path, std::move(handler)); }
    void HEAD(std::string_view path, Handler handler) { root_.HEAD(path, std::move(handler)); }

    // Binds a full path with its whole chain (group middlewares and handler).
    // Throws core::Error for a path that conflicts with one already bound.
    void AddRoute(std::string_view method, const std::string& path, HandlersChain chain,
                  Placement place = Placement::kCoroutine, std::uint64_t bodyLimit = 0);

    // Finds the request's route (or its redirect, or 404) and says where it
    // runs: the route's placement, or the io thread for the requests that
    // match none (404, redirects, OPTIONS). The route's leading guards run
    // here, and a request that one of them refuses is answered on the io thread.
    Placement Prepare(Context& c) const;
    // The route's leading guards on the request's head alone, before its body
    // is read: true when there are none or all let it on. False when one
    // refused: the context is then ready to Run, which answers the refusal.
    bool AdmitHead(Context& c) const;
    // The largest body the request may bring, from its head alone (method,
    // target, Content-Type), so that a larger one is refused before it is read.
    std::uint64_t BodyLimit(const Request& request) const;
    // Runs the prepared request through the global middlewares and its route.
    void Run(Context& c) const;
    // Prepare and Run on the calling thread.
    void Serve(Context& c) const;
    // The metrics slot of the prepared request's route pattern.
    std::size_t MetricsSlot(const Context& c) const;

    struct Node;
    struct Match;

private:
    bool Find(std::string_view method, const std::string& path, Match& out) const;

    HandlersChain global_;
    std::map<std::string, std::unique_ptr<Node>, std::less<>> trees_;
    // By the chain of each bound route; filled while routes are bound, read-only after.
    std::unordered_map<const HandlersChain*, std::size_t> slots_;
    Mode mode_ = Mode::Debug;
    RouterGroup root_;
};

}  // namespace http
