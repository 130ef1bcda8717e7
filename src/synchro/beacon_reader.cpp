#include "synchro/beacon_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>

#include "core/failure.hpp"
#include "core/logging.hpp"
#include "synchro/beacon_frame.hpp"
#include "synchro/frame_hunt.hpp"

namespace synchro {

namespace {

// Bytes 0 to 2, the last of them the length of what follows.
constexpr std::size_t kHead = 3;

}  // namespace

BeaconReader::BeaconReader(BeaconLink& link, std::string portName, Options options)
    : link_(link), portName_(std::move(portName)), options_(std::move(options)), thread_([this] { Run(); }) {}

BeaconReader::~BeaconReader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopSignal_.notify_all();
    thread_.join();
}

bool BeaconReader::Stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
}

void BeaconReader::Pause(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    stopSignal_.wait_for(lock, pause, [&] { return stop_; });
}

void BeaconReader::Run() {
    auto retry = options_.firstRetry;
    while (!Stopping()) {
        if (!port_) {
            if (!Connect()) {
                Pause(retry);
                retry = std::min(retry * 2, options_.lastRetry);
                continue;
            }
            retry = options_.firstRetry;
        }
        auto request = link_.TakeRequest(options_.poll);
        if (!request) continue;
        if (auto failure = core::FailureText([&] { Serve(*request); })) {
            // The request is left to its deadline; the port is opened afresh.
            logging::Error("positioning port lost:", *failure);
            failure_ = *failure;
            port_.reset();
        }
    }
}

bool BeaconReader::Connect() {
    if (auto failure = core::FailureText([&] { port_ = options_.open(portName_); })) {
        if (failure_ != *failure) logging::Error("positioning port cannot be opened:", *failure);
        failure_ = *failure;
        return false;
    }
    logging::Info("positioning port opened:", portName_);
    failure_.clear();
    return true;
}

void BeaconReader::Serve(const BeaconLink::Ticket& request) {
    port_->Discard();
    // After the flush the device may be mid-frame: a silence of a frame gap
    // marks the next byte as a frame's first; on a line that never falls
    // silent the frame is found where the chains of lengths meet.
    bool quiet = false;
    FrameHunt hunt;
    std::array<uint8_t, kHead + 255> frame{};
    std::size_t have = 0;
    std::size_t need = kHead;
    for (;;) {
        const bool ready = port_->Wait(quiet ? options_.poll : options_.frameGap);
        // Nothing more is read for a request that gave up: its frame is dropped.
        if (Stopping() || link_.GaveUp(request.ticket)) return;
        if (!ready) {
            quiet = true;  // a frame begun after a silence is read to its end
            continue;
        }
        if (!quiet) {
            std::array<uint8_t, 512> bytes{};
            hunt.Add(std::span(bytes).first(port_->Read(bytes)));
            if (auto found = hunt.Proven()) {
                link_.Deliver(request.ticket, EncodeHex(*found));
                return;
            }
            continue;
        }
        // Only what the frame still needs, so the bytes after it stay for the next flush.
        have += port_->Read(std::span(frame).subspan(have, need - have));
        if (have == kHead) need = kHead + frame[2];
        if (have == need) break;
    }
    link_.Deliver(request.ticket, EncodeHex(std::span(frame).first(have)));
}

}  // namespace synchro
