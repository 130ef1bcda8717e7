#include "http/request_fiber.hpp"

#include <poll.h>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/basic_stream_descriptor.hpp>
#include <boost/context/fiber.hpp>
#include <exception>
#include <memory>
#include <stop_token>
#include <utility>

#include "core/deadline.hpp"
#include "core/stop_token_scope.hpp"
#include "core/waiter.hpp"
#include "core/yield_point.hpp"
#include "http/db_sockets.hpp"
#include "http/fiber_turns.hpp"
#include "http/io_lifeline.hpp"
#include "http/sanitizer_switch.hpp"
#include "http/stack_pool.hpp"
#include "http/worker_pool.hpp"

namespace http {

namespace net = boost::asio;
namespace ctx = boost::context;

namespace {

using Timer = net::basic_waitable_timer<core::WaitClock, net::wait_traits<core::WaitClock>, IoExecutor>;

thread_local bool inFiber = false;

// One wait of a coroutine: whichever of its completions comes first (what
// it waits for, its time-out) resumes it; the later ones find it over and
// do nothing.
struct WaitState {
    bool over = false;
    short result = 0;
};

// A request's coroutine: its stack, its turns on the io thread, and its
// waits, each of which gives the thread back until a completion resumes it.
// For its turns it is the thread's database waiter and yielder, and holds
// the request's stop token and deadline.
class FiberRun final : public core::Waiter, public core::Yielder, public std::enable_shared_from_this<FiberRun> {
public:
    FiberRun(IoExecutor ex, std::function<void()> task, std::function<void()> done,
             std::stop_token stop)
        : ex_(ex),
          lifeline_(net::use_service<IoLifeline>(ex.context()).Get()),
          turns_(FiberTurns::Of(ex.context())),
          sockets_(net::use_service<DbSockets>(ex.context())),
          task_(std::move(task)),
          done_(std::move(done)),
          stop_(std::move(stop)) {}

    // Only a coroutine that never ended comes here with its stack: the server
    // stopped mid-request, and its io context went with the coroutine
    // suspended in a wait, dropping the completions that held it. Unwinding
    // that stack would run the request's destructors (the rollback of its
    // unit of work, the end of a statement's watch), which wait on the
    // database again with no io thread left to resume them: the process would
    // hang on its way out. So the stack, and all it holds, is left as it is,
    // on purpose: moved into a fiber that is never destroyed.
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

    // A database socket, through the io thread's set of them.
    short WaitSocket(int fd, short events, std::chrono::milliseconds timeout) override {
        return WaitHeldSocket(fd, 0, events, timeout);
    }

    short WaitHeldSocket(int fd, std::uint64_t holder, short events, std::chrono::milliseconds timeout) override {
        auto state = std::make_shared<WaitState>();
        if (!sockets_.Arm(fd, holder, events,
                         [state, self = shared_from_this()](short ready) { self->Finish(*state, ready); })) {
            return WaitWithReactor(fd, events, timeout);
        }
        const short ready = SuspendUntil(state, After(timeout));
        if (ready == 0) sockets_.Disarm(fd);
        return ready;
    }

    bool HeldSocketQuiet(int fd, std::uint64_t holder) override {
        return sockets_.Quiet(fd, holder);
    }

    int Home() const override { return sockets_.Index(); }

    // A bell, rung from any thread: the ring comes to the io thread, unless
    // that has gone meanwhile.
    bool Park(core::Bell& bell, core::WaitClock::time_point deadline) override {
        auto state = std::make_shared<WaitState>();
        const bool armed = bell.Arm([state, self = shared_from_this()] {
            IoLifeline::Post(self->lifeline_, self->ex_, [state, self] { self->Finish(*state, 1); });
        });
        if (!armed) return true;
        const short rung = SuspendUntil(state, deadline);
        bell.Disarm();
        return rung == 1 || bell.Rung();
    }

    // Long work without a wait: the thread's other ready work goes first.
    void YieldNow() override {
        turns_.Add([self = shared_from_this()] { self->Resume(); });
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
    // A database socket registered with the reactor for this one wait: the
    // thread's set had no descriptor left to take it.
    short WaitWithReactor(int fd, short events, std::chrono::milliseconds timeout) {
        using Descriptor = net::posix::basic_stream_descriptor<IoExecutor>;
        auto state = std::make_shared<WaitState>();
        Descriptor socket(ex_, fd);
        const bool write = events & POLLOUT;
        auto kind = write ? Descriptor::wait_write : (events & POLLIN) ? Descriptor::wait_read : Descriptor::wait_error;
        const short ready = write ? POLLOUT : (events & POLLIN) ? POLLIN : POLLPRI;
        socket.async_wait(kind, [state, self = shared_from_this(), ready](const boost::system::error_code& ec) {
            if (ec == net::error::operation_aborted) return;
            self->Finish(*state, ec ? static_cast<short>(POLLERR) : ready);
        });
        const short result = SuspendUntil(state, After(timeout));
        // The fd is the connection's: given back, never closed here.
        socket.release();
        return result;
    }

    static core::WaitClock::time_point After(std::chrono::milliseconds timeout) {
        return timeout.count() < 0 ? core::WaitClock::time_point::max() : core::WaitClock::now() + timeout;
    }

    // Gives the thread back until the wait's completion finishes `state`, or
    // `at` passes (0 then, unless the completion came first); the result.
    short SuspendUntil(const std::shared_ptr<WaitState>& state, core::WaitClock::time_point at) {
        Timer timer(ex_);
        if (at != core::WaitClock::time_point::max()) {
            timer.expires_at(at);
            timer.async_wait([state, self = shared_from_this()](const boost::system::error_code& ec) {
                if (!ec) self->Finish(*state, 0);
            });
        }
        Suspend();
        boost::system::error_code ignored;
        timer.cancel(ignored);
        return state->result;
    }

    void Finish(WaitState& state, short result) {
        if (state.over) return;
        state.over = true;
        state.result = result;
        // Resumed now, or in its turn behind the thread's other ready work.
        turns_.Continue([self = shared_from_this()] { self->Resume(); });
    }

    // On the io thread: the coroutine runs until it waits or ends.
    void Resume() {
        auto hold = shared_from_this();
        {
            core::WaiterScope scope(this);
            core::StopTokenScope stop(stop_);
            core::DeadlineScope deadline(&deadline_);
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
    std::shared_ptr<IoLifeline::State> lifeline_;
    FiberTurns& turns_;
    DbSockets& sockets_;  // its io thread's, looked up once
    std::function<void()> task_;
    std::function<void()> done_;
    std::stop_token stop_;  // the request's: its client went
    core::Deadline deadline_;  // the request's, set by its boundary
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
