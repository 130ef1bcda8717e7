#include "db/opener.hpp"

#include <condition_variable>
#include <exception>
#include <system_error>
#include <mutex>
#include <thread>

#include "db/wait.hpp"

namespace db {

namespace {

class Opener {
public:
    static Opener& Shared() {
        // Never destroyed: pools may still open while the process ends.
        static Opener* opener = new Opener;
        return *opener;
    }

    std::unique_ptr<Connection> Open(const std::function<std::unique_ptr<Connection>()>& open) {
        std::unique_lock lock(mu_);
        if (job_ || !running_) {
            lock.unlock();
            return open();
        }
        Job job;
        job.open = &open;
        job_ = &job;
        ready_.notify_one();
        lock.unlock();
        // Parked, not blocked: a caller in a coroutine gives its thread back meanwhile.
        while (!CurrentWaiter().Park(job.done, WaitClock::now() + std::chrono::hours(1))) {
        }
        if (job.error) std::rethrow_exception(job.error);
        return std::move(job.result);
    }

private:
    struct Job {
        const std::function<std::unique_ptr<Connection>()>* open = nullptr;
        std::unique_ptr<Connection> result;
        std::exception_ptr error;
        Bell done;
    };

    Opener() {
        try {
            std::thread([this] { Run(); }).detach();
            running_ = true;
        } catch (const std::system_error&) {
            // No thread to spare: every caller opens on its own thread.
        }
    }

    void Run() {
        std::unique_lock lock(mu_);
        for (;;) {
            ready_.wait(lock, [&] { return job_ != nullptr; });
            Job& job = *job_;
            lock.unlock();
            try {
                job.result = (*job.open)();
            } catch (...) {
                job.error = std::current_exception();
            }
            lock.lock();
            job_ = nullptr;
            // The caller may leave once rung: nothing of the job is touched after.
            job.done.Ring();
        }
    }

    std::mutex mu_;
    std::condition_variable ready_;
    Job* job_ = nullptr;  // the open in progress; another caller opens on its own thread
    bool running_ = false;
};

}  // namespace

std::unique_ptr<Connection> OpenApart(const std::function<std::unique_ptr<Connection>()>& open) {
    return Opener::Shared().Open(open);
}

}  // namespace db
