// The positioning routes exist in the real server only when the comm setting PortName is set.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/http_client.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/server_suite.hpp"

namespace {

class WithPort : public testsupport::ServerSuite<WithPort> {
public:
    // A port that is not there, so that the reader task never touches a device of this machine.
    static testsupport::ProgramDir::Settings Overrides() { return {{"comm", {{"PortName", "/nonexistent/ttyS0"}}}}; }
};

class WithoutPort : public testsupport::ServerSuite<WithoutPort> {};

// A device that sends the same frame over and over, each after a pause that
// tells the reader where it starts: tag 0x070707 hearing beacon 7 at 7.
class StreamingDevice {
public:
    StreamingDevice() : thread_([this] { Run(); }) {}
    ~StreamingDevice() {
        stop_ = true;
        thread_.join();
    }
    const std::string& Path() const { return pty_.Path(); }

private:
    void Run() {
        while (!stop_) {
            if (pty_.Unread() < 100) pty_.Send("07070707070707070707");
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
        }
    }
    testsupport::PseudoTerminal pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class WithDevice : public testsupport::ServerSuite<WithDevice> {
public:
    static void Prepare() { Db().Exec("DELETE FROM cps_point"); }
    static testsupport::ProgramDir::Settings Overrides() { return {{"comm", {{"PortName", Device().Path()}}}}; }
    static StreamingDevice& Device() {
        static StreamingDevice device;
        return device;
    }
};

// Refused route values answer before anything waits for the reader task.
TEST_F(WithPort, TheRoutesAreBoundForGetAndPost) {
    testsupport::HttpClient client(Port());
    for (const char* method : {"GET", "POST"}) {
        auto r = client.Request(method, "/cps/1/-1");
        EXPECT_EQ(r.body, R"({"code":200,"data":"limit must not be negative","msg":"fail"})") << method;
        r = client.Request(method, "/comm/x/1/2/");
        EXPECT_EQ(r.body, R"({"code":200,"data":"id must be a whole number","msg":"fail"})") << method;
    }
    EXPECT_EQ(client.Request("GET", "/comm/1/2/3").status, 301);
}

TEST_F(WithoutPort, TheRoutesAreMissing) {
    testsupport::HttpClient client(Port());
    EXPECT_EQ(client.Request("GET", "/cps/1/1").status, 404);
    EXPECT_EQ(client.Request("POST", "/comm/1/2/3/").status, 404);
}

// The server starts its reader task on the port and answers with the device's frame.
TEST_F(WithDevice, TheReaderTaskHandsTheServerTheDevicesFrames) {
    testsupport::HttpClient client(Port());
    auto r = client.Request("GET", "/cps/1/1");
    EXPECT_EQ(r.body, R"({"code":200,"data":{"code":0,"list":[{}],"message":"ok","pageSize":0,"total":1},"msg":"ok"})");
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', tagid, beaconid, rssi) FROM cps_point"), "460551|7|7");
}

}  // namespace
