#include "http/request_fiber.hpp"

#include <poll.h>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/basic_stream_descriptor.hpp>
#include <boost/context/fiber.hpp>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "core/stop_token_scope.hpp"
#include "core/waiter.hpp"
#include "core/yield_point.hpp"
#include "http/db_sockets.hpp"
#include "http/stack_pool.hpp"
#include "http/worker_pool.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace http {

namespace net = boost::asio;
namespace ctx = boost::context;

namespace {

using Timer = net::basic_waitable_timer<core::WaitClock, net::wait_traits<core::WaitClock>, IoExecutor>;

thread_local bool inFiber = false;

// Under AddressSanitizer every switch between the io thread's stack and a
// coroutine's is announced, so that it knows which stack is in use.
class SanitizerSwitch {
public:
#if defined(__SANITIZE_ADDRESS__)
    // On the io thread's stack, to the coroutine's and back.
    void Enter(const ctx::stack_context& to) {
        __sanitizer_start_switch_fiber(&ioFake_, static_cast<char*>(to.sp) - to.size, to.size);
    }
    void Left() { __sanitizer_finish_switch_fiber(ioFake_, nullptr, nullptr); }
    // On the coroutine's stack, from the io thread's and back (for good once it ends).
    void Entered() { __sanitizer_finish_switch_fiber(fiberFake_, &fromBottom_, &fromSize_); }
    void Leave(bool ending) { __sanitizer_start_switch_fiber(ending ? nullptr : &fiberFake_, fromBottom_, fromSize_); }

private:
    void* ioFake_ = nullptr;
    void* fiberFake_ = nullptr;
    const void* fromBottom_ = nullptr;
    std::size_t fromSize_ = 0;
#else
    void Enter(const ctx::stack_context&) {}
    void Entered() {}
    void Leave(bool) {}
    void Left() {}
#endif
};

// Whether an io context still takes work. A ring may come from another
// thread after the context went (a server stopped mid-request, its
// coroutine left suspended): it is dropped then instead of posted to a
// context that no longer exists.
class Lifeline final : public net::execution_context::service {
public:
    static inline net::execution_context::id id;
    struct State {
        std::mutex lock;
        bool alive = true;
    };

    explicit Lifeline(net::execution_context& owner) : service(owner), state_(std::make_shared<State>()) {}

    std::shared_ptr<State> Get() const { return state_; }

    template <class F>
    static void Post(const std::shared_ptr<State>& state, IoExecutor ex, F&& f) {
        std::lock_guard guard(state->lock);
        if (state->alive) net::post(ex, std::forward<F>(f));
    }

private:
    void shutdown() override {
        std::lock_guard guard(state_->lock);
        state_->alive = false;
    }

    std::shared_ptr<State> state_;
};

// One wait of a coroutine: whichever of its completions comes first resumes
// it; the later ones find it over and do nothing.
struct WaitState {
    bool over = false;
    short result = 0;
};

class FiberRun final : public core::Waiter, public core::Yielder, public std::enable_shared_from_this<FiberRun> {
public:
    FiberRun(IoExecutor ex, std::function<void()> task, std::function<void()> done,
             std::stop_token stop)
        : ex_(ex),
          lifeline_(net::use_service<Lifeline>(ex.context()).Get()),
          task_(std::move(task)),
          done_(std::move(done)),
          stop_(std::move(stop)) {}

    // A coroutine still suspended when its io context goes (the server
    // stopped mid-request) is left as it is: unwinding it would run its
    // destructors, which wait on the database again, with nobody to resume them.
    ~FiberRun() override {
        if (fiber_) new ctx::fiber(std::move(fiber_));
    }

    void Start() {
        fiber_ = ctx::fiber(std::allocator_arg, PooledStack{&stack_}, [this](ctx::fiber&& caller) {
            switch_.Entered();
            caller_ = std::move(caller);
            try {
                task_();
            } catch (...) {
            }
            ended_ = true;
            switch_.Leave(true);
            return std::move(caller_);
        });
        Resume();
    }

    short WaitSocket(int fd, short events, std::chrono::milliseconds timeout) override {
        auto state = std::make_shared<WaitState>();
        auto self = shared_from_this();
        auto& sockets = net::use_service<DbSockets>(ex_.context());
        if (!sockets.Arm(fd, events, [state, self](short ready) { self->Finish(*state, ready); })) {
            return WaitWithReactor(fd, events, timeout);
        }
        Timer timer(ex_);
        EndAt(timer, state, DeadlineAfter(timeout));
        Suspend();
        if (state->result == 0) sockets.Disarm(fd);
        boost::system::error_code ignored;
        timer.cancel(ignored);
        return state->result;
    }

    // Without the thread's set (no descriptor left to make it): the socket
    // registered with the reactor for this one wait.
    short WaitWithReactor(int fd, short events, std::chrono::milliseconds timeout) {
        using Descriptor = net::posix::basic_stream_descriptor<IoExecutor>;
        auto state = std::make_shared<WaitState>();
        auto self = shared_from_this();
        Descriptor socket(ex_, fd);
        const bool write = events & POLLOUT;
        auto kind = write ? Descriptor::wait_write : (events & POLLIN) ? Descriptor::wait_read : Descriptor::wait_error;
        const short ready = write ? POLLOUT : (events & POLLIN) ? POLLIN : POLLPRI;
        socket.async_wait(kind, [state, self, ready](const boost::system::error_code& ec) {
            if (ec == net::error::operation_aborted) return;
            self->Finish(*state, ec ? static_cast<short>(POLLERR) : ready);
        });
        Timer timer(ex_);
        EndAt(timer, state, DeadlineAfter(timeout));
        Suspend();
        // The fd is the connection's: given back, never closed here.
        boost::system::error_code ignored;
        socket.release();
        timer.cancel(ignored);
        return state->result;
    }

    bool Park(core::Bell& bell, core::WaitClock::time_point deadline) override {
        auto state = std::make_shared<WaitState>();
        auto self = shared_from_this();
        const bool armed = bell.Arm([state, self] {
            Lifeline::Post(self->lifeline_, self->ex_, [state, self] { self->Finish(*state, 1); });
        });
        if (!armed) return true;
        Timer timer(ex_);
        EndAt(timer, state, deadline);
        Suspend();
        bell.Disarm();
        boost::system::error_code ignored;
        timer.cancel(ignored);
        return state->result == 1 || bell.Rung();
    }

    // Long work without a wait: the thread's other ready work goes first.
    void YieldNow() override {
        auto state = std::make_shared<WaitState>();
        net::post(ex_, [state, self = shared_from_this()] { self->Finish(*state, 1); });
        Suspend();
    }

    void RunAside(const std::function<void()>& work) override {
        core::Bell finished;
        std::exception_ptr failure;
        // Set aside is a workbook's work (core::Waiter::RunAside).
        WorkerPool::Of(Placement::kWorkbooks).Post([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            finished.Ring();
        });
        // The work refers to this frame: nothing leaves before it ended.
        while (!Park(finished, core::WaitClock::time_point::max())) {
        }
        if (failure) std::rethrow_exception(failure);
    }

private:
    static core::WaitClock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
        return timeout.count() < 0 ? core::WaitClock::time_point::max() : core::WaitClock::now() + timeout;
    }

    // The wait is over with 0 at `at`, unless something else ended it first.
    void EndAt(Timer& timer, const std::shared_ptr<WaitState>& state, core::WaitClock::time_point at) {
        if (at == core::WaitClock::time_point::max()) return;
        timer.expires_at(at);
        timer.async_wait([state, self = shared_from_this()](const boost::system::error_code& ec) {
            if (!ec) self->Finish(*state, 0);
        });
    }

    void Finish(WaitState& state, short result) {
        if (state.over) return;
        state.over = true;
        state.result = result;
        Resume();
    }

    // On the io thread: the coroutine runs until it waits or ends.
    void Resume() {
        auto hold = shared_from_this();
        {
            core::WaiterScope scope(this);
            core::StopTokenScope stop(stop_);
            core::YieldTurn turn(this);
            inFiber = true;
            switch_.Enter(stack_);
            fiber_ = std::move(fiber_).resume();
            switch_.Left();
            inFiber = false;
        }
        if (ended_ && done_) std::exchange(done_, nullptr)();
    }

    // In the coroutine: back to the io thread until a completion resumes it.
    void Suspend() {
        inFiber = false;
        switch_.Leave(false);
        caller_ = std::move(caller_).resume();
        switch_.Entered();
        inFiber = true;
    }

    IoExecutor ex_;
    std::shared_ptr<Lifeline::State> lifeline_;
    std::function<void()> task_;
    std::function<void()> done_;
    std::stop_token stop_;
    ctx::fiber fiber_;
    ctx::fiber caller_;
    ctx::stack_context stack_;
    SanitizerSwitch switch_;
    bool ended_ = false;
};

}  // namespace

void RunAsFiber(IoExecutor ex, std::function<void()> task, std::function<void()> done, std::stop_token stop) {
    std::make_shared<FiberRun>(ex, std::move(task), std::move(done), std::move(stop))->Start();
}

bool InFiber() { return inFiber; }

}  // namespace http
