#include "http/edge_watch.hpp"

namespace http {

namespace detail = boost::asio::detail;

// The reactor's operation for one watch. An edge that the reactor noted
// while nobody waited lets the watch complete at once; the status
// "exhausted" then clears the note, so that the next watch waits.
class EdgeWatch::Op final : public detail::reactor_op {
public:
    explicit Op(Handler done) : reactor_op(boost::system::error_code(), &Perform, &Complete), done_(std::move(done)) {}

private:
    static status Perform(reactor_op*) { return done_and_exhausted; }

    static void Complete(void* owner, detail::operation* base, const boost::system::error_code&, std::size_t) {
        auto* op = static_cast<Op*>(base);
        Handler done = std::move(op->done_);
        const bool ok = !op->ec_;
        DeleteReactorOp(op);
        // No owner: the io context is going and destroys what it held.
        if (owner) done(ok);
    }

    Handler done_;
};

EdgeWatch::EdgeWatch(boost::asio::io_context& io, int fd) : reactor_(boost::asio::use_service<Reactor>(io)), fd_(fd) {
    // The reactor runs once anything of the context needs it, as a socket's service has it.
    reactor_.init_task();
    if (reactor_.register_descriptor(fd_, data_) != 0) reactor_.cleanup_descriptor_data(data_);
}

EdgeWatch::~EdgeWatch() { Close(); }

void EdgeWatch::Watch(Handler done) {
    auto* op = NewReactorOp<Op>(std::move(done));
    // Speculative: the reactor's note of an edge is taken without a call;
    // with no registration the reactor fails the watch itself.
    reactor_.start_op(Reactor::read_op, fd_, data_, op, false, true);
}

void EdgeWatch::Close() {
    if (!data_) return;
    reactor_.deregister_descriptor(fd_, data_, false);
    reactor_.cleanup_descriptor_data(data_);
}

}  // namespace http
