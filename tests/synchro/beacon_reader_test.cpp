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

// A device that streams frames back to back, about a byte a millisecond: the
// flush lands anywhere in a frame, and the line never falls silent.
const std::vector<std::string> kStream = {"AABB07CCDD0201000A64", "AABB09CCDD0302000A640B50",
                                          "AABB0BCCDD0403000A640B500C3C", "AABB07CCDD0504000D41"};

TEST_F(BeaconReaderTest, AStreamOfFramesGivesOnlyRealFramesFromTheirStart) {
    testsupport::PseudoTerminal pty;
    // A gap far beyond any pause of the sending thread: only the head bytes can find the start.
    Start(pty.Path(), 2000ms);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        for (std::size_t i = 0; !stop; ++i) {
            const std::string& frame = kStream[i % kStream.size()];
            for (std::size_t b = 0; b < frame.size() && !stop; b += 2) {
                pty.Send(frame.substr(b, 2));
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    for (int request = 0; request < 15; ++request) {
        auto frame = Ask(request, kBound).get();
        ASSERT_TRUE(frame) << "request " << request;
        EXPECT_NE(std::find(kStream.begin(), kStream.end(), *frame), kStream.end()) << *frame;
    }
    stop = true;
    device.join();
}

struct HuntCase {
    const char* name;
    std::string stream;  // hex, joined mid-way
    std::string frame;   // the first confirmed frame; empty: none yet
};
void PrintTo(const HuntCase& c, std::ostream* os) { *os << c.name; }
class Hunt : public ::testing::TestWithParam<HuntCase> {};
TEST_P(Hunt, ThreeFramesInARowConfirmTheFirst) {
    synchro::FrameHunt hunt;
    const auto bytes = synchro::DecodeHex(GetParam().stream);
    // Byte by byte, as a slow line gives them: the answer must not depend on the pieces.
    for (uint8_t b : bytes) hunt.Add(std::span(&b, 1));
    auto found = hunt.Confirmed();
    EXPECT_EQ(found ? synchro::EncodeHex(*found) : std::string(), GetParam().frame);
}
INSTANTIATE_TEST_SUITE_P(
    BeaconReader, Hunt,
    ::testing::Values(HuntCase{"MidFrame", "0201000A64" + kStream[1] + kStream[2] + "AABB", kStream[1]},
                      HuntCase{"AtTheStart", kStream[0] + kStream[3] + kStream[1], kStream[0]},
                      HuntCase{"TwoFramesAreNotEnough", "64" + kStream[0] + kStream[1], ""},
                      HuntCase{"HeadsThatDiffer", "AABB07CCDD0201000A64ABBB07CCDD0201000A64AABB07", ""},
                      HuntCase{"NoHeadAtAll", "0102030405060708090A0B0C0D0E0F101112131415161718", ""}),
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
