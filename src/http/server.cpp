#include "http/server.hpp"

#include <malloc.h>
#include <sys/resource.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/memory_return.hpp"
#include "http/listener.hpp"

namespace http {

namespace net = boost::asio;

struct Server::Impl {
    Impl(const Router& r, ServerOptions o)
        : options(std::move(o)), contexts(MakeContexts(options.ioThreads)), listener(r, options, contexts, inFlight) {}

    static std::vector<std::unique_ptr<net::io_context>> MakeContexts(std::size_t n) {
        if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::unique_ptr<net::io_context>> out;
        out.reserve(n);
        // One thread per context: the hint lets Asio keep its queues thread-private.
        for (std::size_t i = 0; i < n; ++i) out.push_back(std::make_unique<net::io_context>(1));
        return out;
    }

    // An exception out of a completion handler ends that connection, never an io thread.
    static void Run(net::io_context& ioc) {
        for (;;) {
            try {
                ioc.run();
                return;
            } catch (const std::exception&) {
            }
        }
    }

    ServerOptions options;
    std::vector<std::unique_ptr<net::io_context>> contexts;
    WorkInFlight inFlight;  // before the listener, which hands it to every session
    Listener listener;
};

namespace {

// Large blocks (bodies, their texts and documents) are mapped apart and go
// back to the system when freed. Left to itself the allocator raises its
// threshold after the first large free, and the trim threshold with it, and
// the threads' arenas then keep tens of megabytes each after one
// large request.
void KeepLargeBlocksApart() {
    static std::once_flag once;
    std::call_once(once, [] { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); });
}

}  // namespace

Server::Server(const Router& router, ServerOptions options) : impl_(std::make_unique<Impl>(router, std::move(options))) {
    KeepLargeBlocksApart();
    core::KeepReturningMemory();
}

Server::~Server() {
    Stop();
    // The blocking pool may still be ending a request of these contexts.
    impl_->inFlight.WaitForNone();
}

void Server::Listen() { impl_->listener.Listen(); }

unsigned short Server::Port() const { return impl_->listener.Port(); }

void Server::Serve() {
    auto& im = *impl_;
    im.listener.Accept();
    std::vector<net::executor_work_guard<net::io_context::executor_type>> busy;
    busy.reserve(im.contexts.size());
    for (auto& ioc : im.contexts) busy.push_back(net::make_work_guard(*ioc));
    std::vector<std::thread> threads;
    threads.reserve(im.contexts.size() - 1);
    for (std::size_t i = 1; i < im.contexts.size(); ++i) threads.emplace_back([&ioc = *im.contexts[i]] { Impl::Run(ioc); });
    Impl::Run(*im.contexts.front());
    for (auto& t : threads) t.join();
}

void Server::Stop() {
    auto& im = *impl_;
    im.inFlight.Close();
    net::post(*im.contexts.front(), [&im] { im.listener.Close(); });
    for (auto& ioc : im.contexts) ioc->stop();
}

// What the requests whose statements are stopped have to make and send their answers.
constexpr std::chrono::milliseconds kAnswerTime{2000};

bool Server::Shutdown(std::chrono::milliseconds grace, const std::function<void()>& stopWaits) {
    auto& im = *impl_;
    im.inFlight.Close();
    net::post(*im.contexts.front(), [&im] { im.listener.Close(); });
    auto end = std::chrono::steady_clock::now() + grace;
    // Requests still waiting on the database near the end have their
    // statements stopped, so that they are answered (with that failure)
    // before their connections close, not dropped unanswered.
    auto stopStatements = end - std::min<std::chrono::milliseconds>(grace / 2, kAnswerTime);
    // Asked again now and then: a connection may have been between its answer and its next read.
    auto nextAsk = std::chrono::steady_clock::now();
    bool done = false;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= stopStatements) {
            // Again now and then: a request may begin its next statement meanwhile.
            if (stopWaits) stopWaits();
            stopStatements = now + std::chrono::milliseconds(100);
        }
        if (now >= nextAsk) {
            if (im.inFlight.DrainAll() == 0) {
                done = true;
                break;
            }
            nextAsk = now + std::chrono::milliseconds(200);
        }
        if (im.inFlight.OpenConnections() == 0) {
            done = true;
            break;
        }
        if (now >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stop();
    return done;
}

bool RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur == limit.rlim_max) return true;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

void ListenAndServe(const Router& router, ServerOptions options) {
    Server server(router, std::move(options));
    server.Listen();
    server.Serve();
}

}  // namespace http
