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
    // At most this many requests wait at once. When all wait, a request from a
    // client holding fewer slots than the busiest one takes that client's
    // newest slot (which gives up at once); otherwise it is answered at once.
    // So a burst from one client never keeps the others out.
    static constexpr std::size_t kMaxWaiting = 4;

    struct Ticket {
        int64_t ticket;
        int32_t id;
    };

    explicit BeaconLink(std::chrono::milliseconds deadline = std::chrono::seconds(10)) : deadline_(deadline) {}

    // Handler side: hands `id` over for `client` (the peer's address) and
    // waits for its frame until the deadline; nothing when it passed, when
    // no slot was to be had, or when a fairer claim took the slot.
    std::optional<std::string> Exchange(int32_t id, const std::string& client = {});

    // Reader side: the next request waiting, within `wait`.
    std::optional<Ticket> TakeRequest(std::chrono::milliseconds wait);
    // The frame of a taken request; false when it gave up (the frame is dropped).
    bool Deliver(int64_t ticket, std::string frame);
    // True when the request of `ticket` no longer waits.
    bool GaveUp(int64_t ticket);

    void SetDeadline(std::chrono::milliseconds deadline);
    // The requests that hold a slot now.
    std::size_t Waiting();

private:
    struct Slot {
        int32_t id;
        std::string client;
        std::optional<std::string> frame;
        bool displaced = false;
    };

    // Frees a slot for `client` from the client holding the most, when that
    // one holds more than `client` would; false when none may be taken.
    bool Displace(const std::string& client);

    std::size_t Active() const;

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
