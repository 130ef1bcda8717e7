#include "http/db_sockets.hpp"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>

namespace http {

namespace net = boost::asio;

namespace {

constexpr short kFailed = POLLERR | POLLHUP;

std::uint32_t EpollEvents(short events) {
    std::uint32_t out = 0;
    if (events & POLLIN) out |= EPOLLIN;
    if (events & POLLOUT) out |= EPOLLOUT;
    if (events & POLLPRI) out |= EPOLLPRI;
    return out;
}

short PollEvents(std::uint32_t events) {
    short out = 0;
    if (events & EPOLLIN) out |= POLLIN;
    if (events & EPOLLOUT) out |= POLLOUT;
    if (events & EPOLLPRI) out |= POLLPRI;
    if (events & EPOLLERR) out |= POLLERR;
    if (events & EPOLLHUP) out |= POLLHUP;
    return out;
}

// The epoll sets of the process's io threads, so that one thread can take a
// held socket out of another's set when a wait brings it over.
constexpr int kMostSets = 256;
std::array<std::atomic<int>, kMostSets> setDescriptors{};
std::atomic<int> setCount{0};

// Where each held socket is registered now: its holder in the low 48 bits,
// the set's index + 1 above them; by descriptor, in chunks made on first use.
constexpr int kChunkBits = 12;
constexpr int kChunks = 1 << 12;
using Chunk = std::array<std::atomic<std::uint64_t>, 1 << kChunkBits>;
std::array<std::atomic<Chunk*>, kChunks> chunks{};

std::atomic<std::uint64_t>* PlaceOf(int fd) {
    if (fd < 0) return nullptr;
    const unsigned index = static_cast<unsigned>(fd) >> kChunkBits;
    if (index >= static_cast<unsigned>(kChunks)) return nullptr;
    Chunk* chunk = chunks[index].load(std::memory_order_acquire);
    if (!chunk) {
        auto fresh = std::make_unique<Chunk>();
        if (chunks[index].compare_exchange_strong(chunk, fresh.get(), std::memory_order_acq_rel)) {
            chunk = fresh.release();
        }
    }
    return &(*chunk)[static_cast<unsigned>(fd) & ((1u << kChunkBits) - 1)];
}

constexpr std::uint64_t kHolderMask = (std::uint64_t{1} << 48) - 1;

std::uint64_t Place(std::uint64_t holder, int set) {
    return (holder & kHolderMask) | (static_cast<std::uint64_t>(set + 1) << 48);
}

int SetOf(std::uint64_t place) { return static_cast<int>(place >> 48) - 1; }

// What a registration is for, beside its descriptor in the event's data: a
// descriptor's number may have been a client's before, or a database's.
enum Kind : std::uint64_t { kDatabase = 0, kClient = 1 };

// Added, or changed where it is in the set already (the same open file, armed once before).
bool Put(int set, int fd, std::uint32_t events, Kind kind = kDatabase) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = (static_cast<std::uint64_t>(kind) << 32) | static_cast<std::uint32_t>(fd);
    if (::epoll_ctl(set, EPOLL_CTL_ADD, fd, &ev) == 0) return true;
    return errno == EEXIST && ::epoll_ctl(set, EPOLL_CTL_MOD, fd, &ev) == 0;
}

}  // namespace

DbSockets::DbSockets(net::execution_context& owner)
    : service(owner), ex_(static_cast<net::io_context&>(owner).get_executor()) {
    int fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) return;
    watch_.emplace(static_cast<net::io_context&>(owner), fd);
    if (!watch_->Registered()) {
        watch_.reset();
        ::close(fd);
        return;
    }
    set_ = fd;
    const int index = setCount.fetch_add(1, std::memory_order_relaxed);
    if (index < kMostSets) {
        index_ = index;
        setDescriptors[index].store(fd, std::memory_order_release);
    }
}

// Before the reactor's own end: the registration goes while the reactor is there.
void DbSockets::shutdown() {
    waiting_.clear();
    readySince_.clear();
    peers_.clear();
    if (index_ >= 0) setDescriptors[index_].store(-1, std::memory_order_release);
    watch_.reset();
    if (set_ >= 0) ::close(std::exchange(set_, -1));
}

bool DbSockets::Register(int fd, std::uint64_t holder) {
    std::atomic<std::uint64_t>* place = PlaceOf(fd);
    if (!place || index_ < 0) return false;
    const std::uint64_t here = Place(holder, index_);
    const std::uint64_t was = place->load(std::memory_order_acquire);
    if (was == here) return true;
    // The same socket, registered on another io thread: taken out there, or
    // that thread would be woken for this one's replies.
    if ((was & kHolderMask) == (holder & kHolderMask) && SetOf(was) >= 0 && SetOf(was) != index_) {
        const int other = setDescriptors[SetOf(was)].load(std::memory_order_acquire);
        if (other >= 0) ::epoll_ctl(other, EPOLL_CTL_DEL, fd, nullptr);
    }
    readySince_.erase(fd);
    ended_.erase(fd);
    if (!Put(set_, fd, EPOLLIN | EPOLLOUT | EPOLLPRI | EPOLLRDHUP | EPOLLET)) {
        place->store(0, std::memory_order_release);
        return false;
    }
    place->store(here, std::memory_order_release);
    return true;
}

bool DbSockets::Arm(int fd, std::uint64_t holder, short events, Ready ready) {
    if (set_ < 0) return false;
    // Watched before it is armed, so that no readiness goes by unseen.
    Watch();
    if (holder != 0 && Register(fd, holder)) {
        auto came = readySince_.find(fd);
        if (came != readySince_.end()) {
            const short now = came->second & static_cast<short>(events | kFailed);
            readySince_.erase(came);
            // Maybe read already since it came: then the library's read finds
            // nothing and asks again, and the wait is a real one.
            if (now != 0) {
                net::post(ex_, [ready = std::move(ready), now] { ready(now); });
                return true;
            }
        }
        waiting_[fd] = Waiting{events, std::move(ready)};
        return true;
    }
    if (std::atomic<std::uint64_t>* place = PlaceOf(fd)) place->store(0, std::memory_order_release);
    readySince_.erase(fd);
    ended_.erase(fd);
    if (!Put(set_, fd, EpollEvents(events) | EPOLLONESHOT)) return false;
    waiting_[fd] = Waiting{events, std::move(ready)};
    return true;
}

bool DbSockets::WatchPeer(int fd, std::uint64_t peer, std::function<void()> ended) {
    if (set_ < 0) return false;
    Peer& p = peers_[fd];
    if (p.peer != peer) {
        // A new connection on this descriptor: the old one's registration went with its close.
        p = Peer{};
        if (!Put(set_, fd, EPOLLRDHUP | EPOLLET, kClient)) {
            peers_.erase(fd);
            return false;
        }
        p.peer = peer;
    }
    Watch();
    if (p.gone) {
        net::post(ex_, std::move(ended));
        return true;
    }
    p.ended = std::move(ended);
    return true;
}

void DbSockets::EndPeerWatch(int fd) {
    auto it = peers_.find(fd);
    if (it != peers_.end()) it->second.ended = nullptr;
}

bool DbSockets::Quiet(int fd, std::uint64_t holder) const {
    if (holder == 0 || index_ < 0) return false;
    std::atomic<std::uint64_t>* place = PlaceOf(fd);
    if (!place || place->load(std::memory_order_acquire) != Place(holder, index_)) return false;
    if (ended_.contains(fd)) return false;
    auto came = readySince_.find(fd);
    return came == readySince_.end() || (came->second & (POLLIN | POLLPRI | kFailed)) == 0;
}

void DbSockets::Watch() {
    if (watching_ || !watch_) return;
    watching_ = true;
    watch_->Watch([this](bool ok) {
        watching_ = false;
        if (ok && set_ >= 0) TakeReady();
    });
}

// The set is watched edge-triggered: watched again before it is read, and
// read until it is empty, so that a socket ready in between is not missed.
void DbSockets::TakeReady() {
    Watch();
    std::array<epoll_event, 64> events;
    for (;;) {
        int n = ::epoll_wait(set_, events.data(), static_cast<int>(events.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        for (int i = 0; i < n; ++i) {
            const int fd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
            if ((events[i].data.u64 >> 32) == kClient) {
                auto peer = peers_.find(fd);
                if (peer == peers_.end()) continue;
                peer->second.gone = true;
                if (auto ended = std::exchange(peer->second.ended, nullptr)) ended();
                continue;
            }
            const short came = PollEvents(events[i].events);
            if (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) ended_.insert(fd);
            auto it = waiting_.find(fd);
            if (it != waiting_.end() && (came & static_cast<short>(it->second.events | kFailed)) != 0) {
                Ready ready = std::move(it->second.ready);
                waiting_.erase(it);
                ready(came);
                continue;
            }
            // A held socket reports what comes while nobody waits for it (or
            // what its waiter does not wait for): kept for its next wait.
            std::atomic<std::uint64_t>* place = PlaceOf(fd);
            if (place && SetOf(place->load(std::memory_order_acquire)) == index_) readySince_[fd] |= came;
        }
        if (n < static_cast<int>(events.size())) return;
    }
}

}  // namespace http
