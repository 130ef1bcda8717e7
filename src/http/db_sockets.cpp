#include "http/db_sockets.hpp"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace http {

namespace net = boost::asio;

namespace {

std::uint32_t EpollEvents(short events) {
    std::uint32_t out = EPOLLONESHOT;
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

}  // namespace

DbSockets::DbSockets(net::execution_context& owner) : service(owner) {
    int fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) return;
    boost::system::error_code ec;
    set_.emplace(static_cast<net::io_context&>(owner).get_executor());
    set_->assign(fd, ec);
    if (ec) {
        ::close(fd);
        set_.reset();
    }
}

void DbSockets::shutdown() {
    waiting_.clear();
    boost::system::error_code ignored;
    if (set_) set_->close(ignored);
}

bool DbSockets::Arm(int fd, short events, Ready ready) {
    if (!set_) return false;
    // Watched before it is armed, so that no readiness goes by unseen.
    Watch();
    epoll_event ev{};
    ev.events = EpollEvents(events);
    ev.data.fd = fd;
    const int set = set_->native_handle();
    if (::epoll_ctl(set, EPOLL_CTL_MOD, fd, &ev) != 0) {
        if (errno != ENOENT || ::epoll_ctl(set, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
    }
    waiting_[fd] = std::move(ready);
    return true;
}

void DbSockets::Watch() {
    if (watching_) return;
    watching_ = true;
    set_->async_wait(Descriptor::wait_read, [this](const boost::system::error_code& ec) {
        watching_ = false;
        if (ec) return;
        TakeReady();
    });
}

// The set is watched edge-triggered: watched again before it is read, and
// read until it is empty, so that a socket ready in between is not missed.
void DbSockets::TakeReady() {
    Watch();
    std::array<epoll_event, 64> events;
    for (;;) {
        int n = ::epoll_wait(set_->native_handle(), events.data(), static_cast<int>(events.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        for (int i = 0; i < n; ++i) {
            auto it = waiting_.find(events[i].data.fd);
            if (it == waiting_.end()) continue;
            Ready ready = std::move(it->second);
            waiting_.erase(it);
            ready(PollEvents(events[i].events));
        }
        if (n < static_cast<int>(events.size())) return;
    }
}

}  // namespace http
