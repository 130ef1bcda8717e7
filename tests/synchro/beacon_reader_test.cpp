// The serial-port reader task against a pseudo-terminal standing in for the
// beacon device: the test writes on the terminal's master side what the device
// sends, and the reader opens the other side by its path, as it opens a port.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/pseudo_terminal.hpp"
#include "support/temp_dir.hpp"
#include "sync_log.hpp"
#include "synchro/beacon_frame.hpp"
#include "synchro/beacon_link.hpp"
#include "synchro/beacon_reader.hpp"
#include "synchro/frame_hunt.hpp"
#include "synchro/serial_port.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How long a wait for the reader may last before the test fails; never reached when it passes.
constexpr auto kBound = 5s;
// The deadline of a request meant to give up.
constexpr auto kGiveUp = 1s;

// Tag 258 hearing beacon 10.
const std::string kFrame = "AABB07CCDD0201000A64";

// What the reader did with its port, so that the test sends a frame only once
// the reader listens for it.
class Watch {
public:
    struct Counts {
        int attempts = 0;  // opens tried
        int flushes = 0;   // requests begun
        std::size_t read = 0;
        bool quiet = false;  // the line fell silent since the last flush
    };

    synchro::BeaconReader::Opener Opener() {
        return [this](const std::string& name) -> std::unique_ptr<synchro::SerialPort> {
            Count([](Counts& c) { ++c.attempts; });
            return std::make_unique<Watched>(synchro::OpenSerialPort(name), *this);
        };
    }

    bool Until(const std::function<bool(const Counts&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return done(counts_); });
    }
    Counts Now() {
        std::lock_guard lock(mutex_);
        return counts_;
    }

private:
    class Watched final : public synchro::SerialPort {
    public:
        Watched(std::unique_ptr<synchro::SerialPort> port, Watch& watch) : port_(std::move(port)), watch_(watch) {}
        void Discard() override {
            port_->Discard();
            watch_.Count([](Counts& c) {
                ++c.flushes;
                c.quiet = false;
            });
        }
        bool Wait(std::chrono::milliseconds wait) override {
            const bool ready = port_->Wait(wait);
            if (!ready) watch_.Count([](Counts& c) { c.quiet = true; });
            return ready;
        }
        std::size_t Read(std::span<uint8_t> into) override {
            const std::size_t n = port_->Read(into);
            watch_.Count([n](Counts& c) { c.read += n; });
            return n;
        }

    private:
        std::unique_ptr<synchro::SerialPort> port_;
        Watch& watch_;
    };

    void Count(const std::function<void(Counts&)>& change) {
        {
            std::lock_guard lock(mutex_);
            change(counts_);
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Counts counts_;
};

class BeaconReaderTest : public ::testing::Test {
protected:
    void Start(const std::string& port, std::chrono::milliseconds frameGap = 50ms) {
        reader_ = std::make_unique<synchro::BeaconReader>(
            link_, port, synchro::BeaconReader::Options{1ms, 8ms, 10ms, watch_.Opener(), frameGap});
    }
    std::future<std::optional<std::string>> Ask(int32_t id, std::chrono::milliseconds deadline) {
        link_.SetDeadline(deadline);
        return std::async(std::launch::async, [this, id] { return link_.Exchange(id); });
    }
    // The reader flushed for its n-th request and found the line silent, so
    // what the device sends next begins a frame.
    bool Flushes(int n) {
        return watch_.Until([n](const Watch::Counts& c) { return c.flushes >= n && c.quiet; });
    }

    synchro::BeaconLink link_;
    Watch watch_;
    std::unique_ptr<synchro::BeaconReader> reader_;  // last: stopped before the rest goes
};

struct FrameCase {
    const char* name;
    std::vector<std::string> writes;  // what the device sends, write by write
    std::string frame;                // what the request gets
    int after;                        // bytes left after the frame
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameReading : public BeaconReaderTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameReading, OneFramePerRequestAndNothingAfterItReachesTheNext) {
    const auto& p = GetParam();
    testsupport::PseudoTerminal pty;
    Start(pty.Path());
    auto answer = Ask(1, kBound);
    ASSERT_TRUE(Flushes(1));
    std::size_t sent = 0;
    for (std::size_t i = 0; i < p.writes.size(); ++i) {
        pty.Send(p.writes[i]);
        sent += p.writes[i].size() / 2;
        // Each part read before the next comes, so the frame is put together from several reads.
        if (i + 1 < p.writes.size()) {
            ASSERT_TRUE(watch_.Until([&](const Watch::Counts& c) { return c.read >= sent; }));
        }
    }
    EXPECT_EQ(answer.get(), p.frame);

    ASSERT_TRUE(pty.AwaitUnread(p.after));
    auto next = Ask(2, kBound);
    ASSERT_TRUE(Flushes(2));
    pty.Send(kFrame);
    EXPECT_EQ(next.get(), kFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameReading,
    ::testing::Values(FrameCase{"Whole", {kFrame + "EEEE"}, kFrame, 2},
                      FrameCase{"Split", {"AABB", "09CC", "DD0201000A640B50"}, "AABB09CCDD0201000A640B50", 0},
                      FrameCase{"LengthZero", {"FFFF00AB"}, "FFFF00", 1},
                      FrameCase{"Longest", {"0000FF" + std::string(510, 'E') + "AB"}, "0000FF" + std::string(510, 'E'), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BeaconReaderTest, AShortFrameIsDroppedWithTheRequestThatGaveUp) {
    testsupport::PseudoTerminal pty;
    Start(pty.Path());
    auto first = Ask(1, kGiveUp);
    ASSERT_TRUE(Flushes(1));
    pty.Send("AABB07CC");
    ASSERT_TRUE(watch_.Until([](const Watch::Counts& c) { return c.read == 4; }));
    EXPECT_EQ(first.get(), std::nullopt);

    auto next = Ask(2, kBound);
    ASSERT_TRUE(Flushes(2));
    pty.Send(kFrame);
    EXPECT_EQ(next.get(), kFrame);
}

TEST_F(BeaconReaderTest, AFrameAfterItsRequestGaveUpNeverReachesTheNext) {
    testsupport::PseudoTerminal pty;
    Start(pty.Path());
    auto first = Ask(1, kGiveUp);
    ASSERT_TRUE(Flushes(1));
    EXPECT_EQ(first.get(), std::nullopt);
    pty.Send("AABB07CCDD0201000A01");
    // Nothing reads for a request that gave up: the late frame waits for the next flush.
    ASSERT_TRUE(pty.AwaitUnread(10));
    EXPECT_EQ(watch_.Now().read, 0u);

    auto next = Ask(2, kBound);
    ASSERT_TRUE(Flushes(2));
    pty.Send(kFrame);
    EXPECT_EQ(next.get(), kFrame);
}

TEST_F(BeaconReaderTest, APortMissingOrLostIsLoggedOnceAndOpenedAgain) {
    synctest::LogFile log;
    testsupport::TempDir dir;
    const fs::path port = dir.path() / "port";
    Start(port.string());
    ASSERT_TRUE(watch_.Until([](const Watch::Counts& c) { return c.attempts >= 3; }));
    EXPECT_EQ(Ask(1, kGiveUp).get(), std::nullopt);

    testsupport::PseudoTerminal first;
    fs::create_symlink(first.Path(), port);
    auto answer = Ask(2, kBound);
    ASSERT_TRUE(Flushes(1));
    first.Send(kFrame);
    EXPECT_EQ(answer.get(), kFrame);

    // The device goes away: the request that finds it gone answers at its deadline.
    first.Hangup();
    fs::remove(port);
    const int tried = watch_.Now().attempts;
    EXPECT_EQ(Ask(3, kGiveUp).get(), std::nullopt);
    ASSERT_TRUE(watch_.Until([&](const Watch::Counts& c) { return c.attempts >= tried + 3; }));

    testsupport::PseudoTerminal second;
    fs::create_symlink(second.Path(), port);
    const int flushed = watch_.Now().flushes;
    answer = Ask(4, kBound);
    ASSERT_TRUE(Flushes(flushed + 1));
    second.Send("010202AABB");
    EXPECT_EQ(answer.get(), "010202AABB");

    const std::string text = log.Text();
    auto count = [&](const std::string& what) {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // Missing at the start, and missing again after the loss.
    EXPECT_EQ(count("positioning port cannot be opened: " + port.string() + ": No such file or directory"), 2) << text;
    EXPECT_EQ(count("positioning port lost: "), 1) << text;
    EXPECT_EQ(count("positioning port opened: " + port.string()), 2) << text;
}

// Devices that stream frames back to back: the flush lands anywhere in a
// frame, and the line never falls silent. Frame i of each, as hex.
using Device = std::function<std::string(std::size_t)>;

const std::vector<std::string> kStream = {"AABB07CCDD0201000A64", "AABB09CCDD0302000A640B50",
                                          "AABB0BCCDD0403000A640B500C3C", "AABB07CCDD0504000D41"};

// The same four frames again and again: chains that never meet the frames'
// run beside them, so no start is ever certain.
std::string Repeating(std::size_t i) { return kStream[i % kStream.size()]; }

// A counter in byte 1: head bytes that differ frame by frame, while bytes 3
// and 4 never change and byte 5 equals the length, so the chain from byte 3
// runs beside the frames' with equal head bytes.
std::string Counting(std::size_t i) {
    return "AA" + synchro::EncodeHex(std::vector<uint8_t>{static_cast<uint8_t>(i)}) + "09CCDD0901000A640B50";
}

// A counter in byte 1 and readings that change: the chains soon meet.
std::string Changing(std::size_t i) {
    std::mt19937 random(static_cast<unsigned>(i));
    const auto pairs = static_cast<uint8_t>(1 + random() % 4);
    std::vector<uint8_t> frame = {2, static_cast<uint8_t>(i % 16), static_cast<uint8_t>(5 + 2 * pairs), 1, 0};
    for (int b = 0; b < 3 + 2 * pairs; ++b) frame.push_back(static_cast<uint8_t>(random() % 16));
    return synchro::EncodeHex(frame);
}

// The device on its own thread, a frame at a time; what it sent is kept.
class Streaming {
public:
    Streaming(const testsupport::PseudoTerminal& pty, Device frames)
        : thread_([this, &pty, frames = std::move(frames)] {
              for (std::size_t i = 0; !stop_; ++i) {
                  const std::string frame = frames(i);
                  {
                      std::lock_guard lock(mutex_);
                      sent_.insert(frame);
                  }
                  pty.Send(frame);
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~Streaming() {
        stop_ = true;
        thread_.join();
    }
    bool Sent(const std::string& frame) {
        std::lock_guard lock(mutex_);
        return sent_.count(frame) > 0;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::set<std::string> sent_;
    std::thread thread_;  // last: it starts once everything above is there
};

TEST_F(BeaconReaderTest, AStreamWhoseChainsMeetGivesRealFramesFromTheirStart) {
    testsupport::PseudoTerminal pty;
    // A gap far beyond any pause of the sending thread: only the chains can find the start.
    Start(pty.Path(), 2000ms);
    Streaming device(pty, Changing);
    for (int request = 0; request < 10; ++request) {
        auto frame = Ask(request, kBound).get();
        ASSERT_TRUE(frame) << "request " << request;
        EXPECT_TRUE(device.Sent(*frame)) << *frame;
    }
}

// No frame is ever made up from a position that is not certainly a start,
// whatever the head bytes do: the request answers at its deadline instead.
class UncertainStream : public BeaconReaderTest, public ::testing::WithParamInterface<Device> {};

TEST_P(UncertainStream, GivesNoFrameTheDeviceNeverSent) {
    testsupport::PseudoTerminal pty;
    Start(pty.Path(), 2000ms);
    Streaming device(pty, GetParam());
    for (int request = 0; request < 6; ++request) {
        auto frame = Ask(request, 700ms).get();
        if (frame) {
            EXPECT_TRUE(device.Sent(*frame)) << "request " << request << " got " << *frame;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, UncertainStream, ::testing::Values(Device(Repeating), Device(Counting)));

struct HuntCase {
    const char* name;
    Device frames;
    std::size_t count;  // frames sent
    std::size_t join;   // bytes missed before the hunt joins
    bool found;         // a start is certain
};
void PrintTo(const HuntCase& c, std::ostream* os) { *os << c.name; }
class Hunt : public ::testing::TestWithParam<HuntCase> {};
TEST_P(Hunt, TakesOnlyACertainStart) {
    const HuntCase& c = GetParam();
    std::string stream;
    std::set<std::string> sent;
    for (std::size_t i = 0; i < c.count; ++i) {
        sent.insert(c.frames(i));
        stream += c.frames(i);
    }
    synchro::FrameHunt hunt;
    const auto bytes = synchro::DecodeHex(stream.substr(2 * c.join));
    std::optional<std::vector<uint8_t>> found;
    // Byte by byte, as a slow line gives them; the first frame found is the one delivered.
    for (std::size_t b = 0; b < bytes.size() && !found; ++b) {
        hunt.Add(std::span(bytes).subspan(b, 1));
        found = hunt.Proven();
    }
    ASSERT_EQ(found.has_value(), c.found);
    if (found) {
        EXPECT_EQ(sent.count(synchro::EncodeHex(*found)), 1u) << synchro::EncodeHex(*found);
    }
}
INSTANTIATE_TEST_SUITE_P(
    BeaconReader, Hunt,
    ::testing::Values(HuntCase{"AtTheStart", Changing, 400, 0, true},
                      HuntCase{"MidFrame", Changing, 400, 7, true},
                      HuntCase{"MidLengthByte", Changing, 400, 2, true},
                      HuntCase{"TooFewFramesYet", Changing, 3, 5, false},
                      HuntCase{"RepeatingFrames", Repeating, 400, 3, false},
                      HuntCase{"HeadsThatCount", Counting, 400, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialPortName, BareNamesAreUnderDev) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/ttyS1", "/dev/ttyS1"}, {"/tmp/port", "/tmp/port"},
        {"", std::nullopt},          {"usb/tty0", std::nullopt},   {"./ttyS0", std::nullopt},
        {".", std::nullopt},         {"..", std::nullopt},         {std::string("tty\0x", 5), std::nullopt},
    };
    for (const auto& [name, path] : cases) EXPECT_EQ(synchro::PortPath(name), path) << name;
}

TEST(SerialPortName, OnlyATerminalIsOpened) {
    testsupport::TempDir dir;
    dir.Write("file", "x");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"usb/tty0", "\"usb/tty0\": not a device path nor a device name under /dev"},
        {(dir.path() / "file").string(), (dir.path() / "file").string() + ": not a character device"},
        {dir.path().string(), dir.path().string() + ": not a character device"},
        {"/dev/null", "/dev/null: not a terminal"},
        {(dir.path() / "none").string(), (dir.path() / "none").string() + ": No such file or directory"},
    };
    for (const auto& [name, text] : cases) {
        try {
            synchro::OpenSerialPort(name);
            ADD_FAILURE() << name << " opened";
        } catch (const synchro::SerialError& err) {
            EXPECT_EQ(std::string(err.what()), text);
        }
    }
}

}  // namespace
