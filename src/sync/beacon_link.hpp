#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// The hand-over between the positioning handlers and the serial-port reader
// task. Each request gets a ticket: the reader takes a ticket with the
// request's id and delivers the frame for that ticket only, so a frame that
// comes after its request gave up is dropped and never reaches a later one.
// Giving up never waits for the reader. The reader task (BeaconReader)
// attaches through TakeRequest and Deliver; without one, requests answer at
// their deadline.
namespace synchro {

class BeaconLink {
public:
    // At most this many requests wait at once; more are answered at once.
    static constexpr std::size_t kMaxWaiting = 4;

    struct Ticket {
        int64_t ticket;
        int32_t id;
    };

    explicit BeaconLink(std::chrono::milliseconds deadline = std::chrono::seconds(10)) : deadline_(deadline) {}

    // Handler side: hands `id` over and waits for its frame until the
    // deadline; nothing when it passed (or too many requests wait).
    std::optional<std::string> Exchange(int32_t id);

    // Reader side: the next request waiting, within `wait`.
    std::optional<Ticket> TakeRequest(std::chrono::milliseconds wait);
    // The frame of a taken request; false when it gave up (the frame is dropped).
    bool Deliver(int64_t ticket, std::string frame);
    // True when the request of `ticket` no longer waits.
    bool GaveUp(int64_t ticket);

    void SetDeadline(std::chrono::milliseconds deadline);

private:
    struct Slot {
        int32_t id;
        std::optional<std::string> frame;
    };

    std::mutex mutex_;
    std::condition_variable requests_;
    std::condition_variable frames_;
    std::map<int64_t, Slot> waiting_;
    std::deque<int64_t> untaken_;
    int64_t next_ = 0;
    std::chrono::milliseconds deadline_;
};

// The program's one link, made at first use.
BeaconLink& Positioning();

}  // namespace synchro
