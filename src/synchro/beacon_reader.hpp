#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "synchro/beacon_link.hpp"
#include "synchro/serial_port.hpp"

// The serial-port reader task of the positioning intake: one thread that
// takes each request from the link, reads one frame from the port and hands
// it back as hex text. A frame is bytes 0 to 2, byte 2 its length L, then L
// more bytes; it begins after a silence, or where the chains of lengths from
// every position that may start one meet (FrameHunt); nothing else is taken
// for a frame. What the device sent before a request is dropped, and so is the
// frame of a request that gave up; the bytes that came after the give-up are
// left for the next request's flush. A port that cannot be opened or stops
// working is logged once and opened again with a growing pause; meanwhile
// nobody takes the requests, so they answer at their deadline.
namespace synchro {

class BeaconReader {
public:
    using Opener = std::function<std::unique_ptr<SerialPort>(const std::string& name)>;

    struct Options {
        // The pause after a failed open, doubled after each failure up to `lastRetry`.
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds lastRetry{30000};
        // How long one wait for a request or for bytes lasts, so that a stop is seen.
        std::chrono::milliseconds poll{200};
        Opener open = OpenSerialPort;
        // A silence this long lies between two frames, never inside one (a
        // USB serial adapter may hold bytes back some 16 ms).
        std::chrono::milliseconds frameGap{50};
    };

    // Starts the task on `portName` (see PortPath).
    BeaconReader(BeaconLink& link, std::string portName, Options options);
    BeaconReader(BeaconLink& link, std::string portName) : BeaconReader(link, std::move(portName), Options{}) {}
    // Stops the task and waits for it.
    ~BeaconReader();
    BeaconReader(const BeaconReader&) = delete;
    BeaconReader& operator=(const BeaconReader&) = delete;

private:
    void Run();
    bool Connect();
    void Serve(const BeaconLink::Ticket& request);
    bool Stopping();
    void Pause(std::chrono::milliseconds pause);

    BeaconLink& link_;
    const std::string portName_;
    const Options options_;
    std::unique_ptr<SerialPort> port_;
    std::string failure_;  // the last failure logged, so a lasting one is logged once
    std::mutex mutex_;
    std::condition_variable stopSignal_;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once everything above is there
};

}  // namespace synchro
