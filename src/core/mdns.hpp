#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The discovery responder: a plain UDP question and answer (not multicast DNS).
// A datagram whose first 20 bytes hold the service name is answered with
// "ip:" and the server's IPv4 address that lies closest to the sender's.
namespace mdns {

using Ipv4 = std::array<std::uint8_t, 4>;

// One address of an interface, as the system reports it.
struct Address {
    bool ipWithMask = true;  // an IP address with a network mask (not a bare or link-layer one)
    bool v4 = true;
    bool loopback = false;
    Ipv4 bytes{};
};

// An interface of the list taken at start: its name and whether it was up then.
struct Interface {
    std::string name;
    bool up = false;
};

// Where the responder learns its interfaces: the list once at start (throws
// core::Error when it cannot be read) and an interface's addresses for every
// matching probe (throws when they cannot be read: that interface gives none).
struct InterfaceSource {
    std::function<std::vector<Interface>()> list;
    std::function<std::vector<Address>(const Interface&)> addresses;
};

// The host's own interfaces (getifaddrs).
InterfaceSource SystemInterfaces();

inline constexpr std::size_t kProbeBytes = 20;

// Whether the service name occurs anywhere in the probe's 20-byte buffer
// (zero bytes after a short datagram included).
bool ProbeMatches(std::string_view probe20, std::string_view serviceName);

// Leading bytes that two addresses share, 0 to 4.
int SharedLeadingBytes(const Ipv4& a, const Ipv4& b);

// The answer's address: among the addresses of the interfaces that were up,
// in order, skipping what is not an IPv4 address with a mask or is loopback,
// the one sharing the most leading bytes with the sender (the first on a tie);
// none when no address shares the first byte.
std::optional<Ipv4> ChooseAddress(const Ipv4& sender, const std::vector<std::vector<Address>>& upInterfaceAddresses);

std::string FormatIpv4(const Ipv4& ip);

class Responder {
public:
    Responder(std::string serviceName, InterfaceSource source);
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // Takes the interface list and opens the UDP socket on every local address
    // (host empty) or on `host`. Throws core::Error with the text to print:
    // "net.Interfaces failed, err: ..." or the socket's error.
    void Open(int port, const std::string& host = "");
    int Port() const;
    // Reads one datagram and answers it when it matches; false when the read failed.
    bool AnswerOne();

private:
    std::string name_;
    InterfaceSource source_;
    std::vector<Interface> interfaces_;
    int fd_ = -1;
};

// Opens the responder and answers probes for the life of the process; when it
// cannot start it prints the error on standard output and ends the process
// with exit status 1.
[[noreturn]] void Mdns(const std::string& serviceName, int port);

}  // namespace mdns
