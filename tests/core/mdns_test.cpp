// The discovery responder: the address choice as a pure function, one real
// UDP round trip on loopback with an injected interface list, and the start
// of the real binary.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/error.hpp"
#include "core/mdns.hpp"
#include "support/program_dir.hpp"
#include "support/server_process.hpp"

namespace {

using mdns::Address;
using mdns::Ipv4;

// The flags stand for, in order: has a mask, is IPv4, is loopback. These helpers keep the tables
// below readable and must follow the field order of Address.
Address V4(Ipv4 ip, bool loopback = false) { return Address{true, true, loopback, ip}; }
Address V6() { return Address{true, false, false, {}}; }
Address NoMask(Ipv4 ip) { return Address{false, true, false, ip}; }

struct ChoiceCase {
    std::string name;
    Ipv4 sender;
    // One inner list per interface. The order counts, since ties go to the address met first.
    std::vector<std::vector<Address>> interfaces;
    std::optional<Ipv4> chosen;
};

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, PicksTheClosestAddress) {
    const auto& tc = GetParam();
    EXPECT_EQ(mdns::ChooseAddress(tc.sender, tc.interfaces), tc.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Choice,
    ::testing::Values(
        ChoiceCase{"mostLeadingBytes", {192, 168, 1, 5},
                   {{V4({10, 0, 0, 2})}, {V4({192, 168, 2, 1}), V4({192, 168, 1, 20})}}, Ipv4{192, 168, 1, 20}},
        ChoiceCase{"noFirstByteShared", {172, 16, 0, 9}, {{V4({10, 0, 0, 2})}, {V4({127, 0, 0, 1}, true)}}, std::nullopt},
        ChoiceCase{"tieKeepsTheFirst", {10, 1, 2, 3}, {{V4({10, 9, 0, 1})}, {V4({10, 8, 0, 1})}}, Ipv4{10, 9, 0, 1}},
        ChoiceCase{"tieWithinOneInterface", {10, 1, 2, 3}, {{V4({10, 1, 7, 7}), V4({10, 1, 8, 8})}}, Ipv4{10, 1, 7, 7}},
        ChoiceCase{"loopbackSkippedEvenWhenEqual", {127, 0, 0, 1}, {{V4({127, 0, 0, 1}, true), V4({127, 9, 9, 9})}},
                   Ipv4{127, 9, 9, 9}},
        ChoiceCase{"ipv6AndUnmaskedSkipped", {192, 168, 1, 5}, {{V6(), NoMask({192, 168, 1, 5}), V4({192, 1, 1, 1})}},
                   Ipv4{192, 1, 1, 1}},
        ChoiceCase{"exactAddress", {192, 168, 1, 5}, {{V4({192, 168, 1, 4}), V4({192, 168, 1, 5})}}, Ipv4{192, 168, 1, 5}},
        ChoiceCase{"noInterfaces", {192, 168, 1, 5}, {}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct ProbeCase {
    std::string name;
    std::string probe;  // as sent; the responder sees its first 20 bytes, zero-filled
    std::string service;
    bool matches;
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, MatchesWithinTwentyBytes) {
    const auto& tc = GetParam();
    std::string buf(mdns::kProbeBytes, '\0');
    // Both the replaced length and the copied text stop at the buffer's size, so the buffer keeps
    // its length and a short probe leaves zeros behind it.
    buf.replace(0, std::min(tc.probe.size(), buf.size()), tc.probe.substr(0, buf.size()));
    EXPECT_EQ(mdns::ProbeMatches(buf, tc.service), tc.matches);
}

// The name must lie wholly within the first 20 bytes. After 15 digits farm1 fills bytes 16 to 20
// and matches; after 19 only its f is left. A service name of 25 characters can therefore never
// match, even when the probe is the name itself.
INSTANTIATE_TEST_SUITE_P(
    Table, Probe,
    ::testing::Values(ProbeCase{"shortProbeWithName", "find farm1!!", "farm1", true},
                      ProbeCase{"withoutName", "find farm2 please", "farm1", false},
                      ProbeCase{"nameBeyondByte20", "0123456789012345678farm1", "farm1", false},
                      ProbeCase{"nameEndingAtByte20", "012345678901234farm1", "farm1", true},
                      ProbeCase{"caseCounts", "FARM1", "farm1", false},
                      ProbeCase{"nameLongerThan20", "a-name-longer-than-twenty", "a-name-longer-than-twenty", false}),
    [](const auto& info) { return info.param.name; });

// A UDP socket on 127.0.0.1 that sends probes and reads answers.
class Client {
public:
    // The port stays zero, so the system picks a free one. Binding before the first send means
    // answers queue on this socket until they are read.
    Client() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~Client() { ::close(fd_); }
    void Send(int port, const std::string& text) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next answer; empty when none is waiting within `ms`.
    std::string Receive(int ms) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout and a poll error both count as no answer. With ms at 0 this only looks at what
        // is already queued.
        if (::poll(&p, 1, ms) <= 0) return {};
        char buf[256];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int fd_ = -1;
};

TEST(Responder, AnswersAProbeOnLoopbackFromTheInjectedInterfaces) {
    int listed = 0;
    mdns::InterfaceSource source;
    // Four interfaces, each with its own role: eth0 has no usable match, down0 is down, wlan0
    // holds the answer and broken0 fails when asked for its addresses, which must not spoil the
    // answer from the others.
    source.list = [&] {
        ++listed;
        return std::vector<mdns::Interface>{{"eth0", true}, {"down0", false}, {"wlan0", true}, {"broken0", true}};
    };
    source.addresses = [](const mdns::Interface& i) -> std::vector<Address> {
        if (i.name == "eth0") return {V4({10, 0, 0, 2}), V4({127, 0, 0, 1}, true)};
        if (i.name == "down0") return {V4({127, 0, 0, 200})};  // would win, but it was down at start
        if (i.name == "wlan0") return {V4({127, 0, 5, 9}), V4({127, 1, 0, 0})};
        throw core::Error("no addresses");
    };
    mdns::Responder responder("farm1", source);
    // Port 0 lets the system choose; Port() then tells the client where to send.
    responder.Open(0, "127.0.0.1");
    std::thread serve([&] {
        // One call takes one probe, whether or not it is answered, so this count must equal the
        // number of sends below or the join would wait forever.
        for (int i = 0; i < 3; ++i) responder.AnswerOne();
    });
    Client client;
    client.Send(responder.Port(), "who is farm2?");            // not ours: no answer
    client.Send(responder.Port(), "farm1?");                   // answered
    client.Send(responder.Port(), std::string(19, '.') + "farm1");  // the name beyond byte 20
    serve.join();
    EXPECT_EQ(client.Receive(5000), "ip:127.0.5.9");
    EXPECT_EQ(client.Receive(0), "");  // the probes were taken in order: nothing else came
    EXPECT_EQ(listed, 1);              // the interface list is taken once, at start
}

TEST(Responder, FailsToOpenWhenTheInterfacesCannotBeListed) {
    mdns::InterfaceSource source;
    // The list is fetched inside Open, so a failure shows at start-up and not at the first probe.
    // The original message is kept behind a prefix.
    source.list = []() -> std::vector<mdns::Interface> { throw core::Error("permission denied"); };
    source.addresses = [](const mdns::Interface&) { return std::vector<Address>{}; };
    mdns::Responder responder("farm1", source);
    try {
        responder.Open(0, "127.0.0.1");
        FAIL() << "opened without interfaces";
    } catch (const core::Error& e) {
        EXPECT_STREQ(e.what(), "net.Interfaces failed, err: permission denied");
    }
}

// A UDP port held by the test: bound on every IPv4 address.
class HeldPort {
public:
    explicit HeldPort(int port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // A failed bind is recorded, not thrown, so the same class can hold a port or just ask
        // whether it is free.
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~HeldPort() { ::close(fd_); }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// The temporary is destroyed at the end of the expression, so a port found free is given back at
// once.
bool UdpPortTaken(int port) { return !HeldPort(port).ok(); }

TEST(ResponderStart, PortInUseEndsTheProcessWithStatusOne) {
    int port = testsupport::FreePort();
    // Has to outlive the server process below, or the port would be free again when the server
    // tries to bind it.
    HeldPort holder(port);
    ASSERT_TRUE(holder.ok());
    testsupport::ProgramDir program(
        {{"server", {{"Mdns_servicename", "farm1"}, {"Mdns_serviceport", std::to_string(port)}}}},
        &testsupport::SharedDatabase());
    testsupport::ServerProcess proc(program);
    auto status = proc.WaitForExit();
    // An empty status means that the process had not ended while it was waited for.
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_NE(proc.Stdout().find(std::to_string(port)), std::string::npos) << proc.Stdout();
}

TEST(ResponderStart, StartsForTheTrimmedNameAndNotForBlanks) {
    for (const std::string name : {"  farm1  ", "   "}) {
        int port = testsupport::FreePort();
        testsupport::ProgramDir program(
            {{"server", {{"Mdns_servicename", name}, {"Mdns_serviceport", std::to_string(port)}}}},
            &testsupport::SharedDatabase());
        testsupport::ServerProcess proc(program);
        // Waiting for the HTTP port first shows that start-up got that far, so a discovery port
        // still free means something in the blank case.
        ASSERT_TRUE(proc.WaitForPort(program.httpPort())) << proc.Stderr();
        bool blank = name.find_first_not_of(' ') == std::string::npos;
        if (blank) {
            EXPECT_FALSE(UdpPortTaken(port)) << "a responder started for a blank name";
        } else {
            bool taken = false;
            // The responder may bind a little after HTTP answers, so this polls up to 250 times,
            // 20 ms apart, about five seconds in all.
            for (int i = 0; i < 250 && !(taken = UdpPortTaken(port)); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_TRUE(taken) << "no responder on the discovery port";
        }
        // A blank name only leaves the responder out; the server itself must keep running.
        EXPECT_TRUE(proc.Running());
    }
}

}  // namespace
