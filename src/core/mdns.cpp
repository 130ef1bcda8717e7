/*
 * Answers UDP probes that carry a service name with the IPv4 address of this host that best fits
 * the sender. Open must run first: it stores the interface list and binds the socket that
 * AnswerOne then reads. For each matching probe AnswerOne asks the source for the current
 * addresses of the interfaces that were up at Open, lets ChooseAddress rank them against the
 * sender, and sends the winner back over the same socket. Mdns ties this together with the
 * system's interfaces and loops for ever.
 */
#include "core/mdns.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.hpp"
#include "core/error.hpp"
#include "core/failure.hpp"
#include "core/logging.hpp"

namespace mdns {

namespace {

// Reads errno as it stands, so call it before anything else, such as close, can overwrite it.
std::string ErrnoText(const char* what) {
    std::string text = what;
    text += ": ";
    text += std::strerror(errno);
    return text;
}

}  // namespace

InterfaceSource SystemInterfaces() {
    InterfaceSource s;
    s.list = [] {
        ifaddrs* all = nullptr;
        if (::getifaddrs(&all) != 0) throw core::Error(ErrnoText("getifaddrs"));
        std::vector<Interface> out;
        for (ifaddrs* i = all; i; i = i->ifa_next) {
            bool seen = false;
            // getifaddrs gives an entry per address, so an interface with several addresses turns
            // up repeatedly; only its first entry is kept.
            for (const auto& known : out) seen = seen || known.name == i->ifa_name;
            if (!seen) out.push_back({i->ifa_name, (i->ifa_flags & IFF_UP) != 0});
        }
        ::freeifaddrs(all);
        return out;
    };
    // Queries the system afresh on each call, so an address gained or lost after Open is seen by
    // the next matching probe.
    s.addresses = [](const Interface& iface) {
        ifaddrs* all = nullptr;
        if (::getifaddrs(&all) != 0) throw core::Error(ErrnoText("getifaddrs"));
        std::vector<Address> out;
        for (ifaddrs* i = all; i; i = i->ifa_next) {
            // An entry may have a null ifa_addr, which must be ruled out before its family is
            // read.
            if (iface.name != i->ifa_name || !i->ifa_addr) continue;
            Address a;
            int family = i->ifa_addr->sa_family;
            a.ipWithMask = (family == AF_INET || family == AF_INET6) && i->ifa_netmask != nullptr;
            a.v4 = family == AF_INET;
            if (a.v4) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
                // sin_addr is in network byte order, so bytes[0] is the first number of the dotted
                // form and no conversion is needed.
                std::memcpy(a.bytes.data(), &in->sin_addr, 4);
                a.loopback = a.bytes[0] == 127;
            } else if (family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
                // The IPv6 address itself is not copied: bytes stays zero, and v4 being false
                // keeps the entry out of ChooseAddress.
                a.loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
            }
            out.push_back(a);
        }
        ::freeifaddrs(all);
        return out;
    };
    return s;
}

bool ProbeMatches(std::string_view probe20, std::string_view serviceName) {
    return probe20.find(serviceName) != std::string_view::npos;
}

// Stops at the first difference: {10,1,2,3} and {10,1,9,3} give 2, although their last bytes are
// equal.
int SharedLeadingBytes(const Ipv4& a, const Ipv4& b) {
    int n = 0;
    while (n < 4 && a[n] == b[n]) ++n;
    return n;
}

std::optional<Ipv4> ChooseAddress(const Ipv4& sender, const std::vector<std::vector<Address>>& upInterfaceAddresses) {
    int best = 0;
    std::optional<Ipv4> chosen;
    for (const auto& addresses : upInterfaceAddresses) {
        for (const auto& a : addresses) {
            if (!a.ipWithMask || a.loopback || !a.v4) continue;
            int score = SharedLeadingBytes(a.bytes, sender);
            // Strictly greater keeps the earlier address on a tie, and with best starting at 0 an
            // address that shares nothing is never taken.
            if (score > best) {
                best = score;
                chosen = a.bytes;
            }
        }
    }
    if (best < 1) return std::nullopt;
    return chosen;
}

std::string FormatIpv4(const Ipv4& ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

Responder::Responder(std::string serviceName, InterfaceSource source)
    : name_(std::move(serviceName)), source_(std::move(source)) {}

Responder::~Responder() {
    if (fd_ >= 0) ::close(fd_);
}

void Responder::Open(int port, const std::string& host) {
    try {
        interfaces_ = source_.list();
    } catch (const std::exception& e) {
        throw core::Error(std::string("net.Interfaces failed, err: ") + e.what());
    }
    // Checked before the casts to uint16_t below, where 65536 would wrap to 0. Port 0 itself is
    // accepted: the system picks a free port, which Port() reports.
    if (port < 0 || port > 65535) throw core::Error("listen udp :" + std::to_string(port) + ": invalid port");
    // Every local address: one dual-stack socket, or IPv4 alone where the host has no IPv6.
    int fd = -1;
    if (host.empty()) {
        fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            // With IPV6_V6ONLY off the socket also receives IPv4 datagrams, their senders shown as
            // IPv4-mapped IPv6 addresses.
            int zero = 0;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
            sockaddr_in6 addr{};
            addr.sin6_family = AF_INET6;
            addr.sin6_addr = in6addr_any;
            addr.sin6_port = htons(static_cast<uint16_t>(port));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                int err = errno;
                ::close(fd);
                fd = -1;
                // A port that is taken or forbidden is final. Other bind errors fall through to
                // the IPv4 socket below.
                if (err == EADDRINUSE || err == EACCES) {
                    errno = err;
                    throw core::Error("listen udp :" + std::to_string(port) + ": " + ErrnoText("bind"));
                }
            }
        }
    }
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw core::Error("listen udp :" + std::to_string(port) + ": " + ErrnoText("socket"));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (host.empty()) {
            addr.sin_addr.s_addr = htonl(INADDR_ANY);
        } else if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
            ::close(fd);
            throw core::Error("listen udp " + host + ":" + std::to_string(port) + ": bad address");
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // The text is built before close, which may change errno.
            std::string text = "listen udp " + host + ":" + std::to_string(port) + ": " + ErrnoText("bind");
            ::close(fd);
            throw core::Error(text);
        }
    }
    // Stored only once bound; each failure above closes its own descriptor before throwing.
    fd_ = fd;
}

int Responder::Port() const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

bool Responder::AnswerOne() {
    char probe[kProbeBytes] = {};  // fresh and zero-filled for every datagram
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    // A longer datagram is cut to its first 20 bytes.
    ssize_t n = ::recvfrom(fd_, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) return false;
    if (!ProbeMatches(std::string_view(probe, sizeof probe), name_)) return true;

    // The sender in its 16-byte form, of which the last four bytes count.
    Ipv4 sender{};
    if (from.ss_family == AF_INET) {
        std::memcpy(sender.data(), &reinterpret_cast<sockaddr_in*>(&from)->sin_addr, 4);
    } else if (from.ss_family == AF_INET6) {
        // An IPv4-mapped address is ten zero bytes, two 0xff bytes and then the IPv4 address,
        // hence the offset of 12.
        std::memcpy(sender.data(), reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr.s6_addr + 12, 4);
    } else {
        return true;
    }
    std::vector<std::vector<Address>> addresses;
    for (const auto& iface : interfaces_) {
        if (!iface.up) continue;
        // An interface whose addresses cannot be read offers none.
        std::vector<Address> found;
        // The failure's text is dropped and found stays empty, so the remaining interfaces still
        // count.
        core::FailureText([&] { found = source_.addresses(iface); });
        addresses.push_back(std::move(found));
    }
    auto chosen = ChooseAddress(sender, addresses);
    if (!chosen) return true;
    std::string answer = "ip:" + FormatIpv4(*chosen);
    // A failed send is ignored.
    [[maybe_unused]] auto sent =
        ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    return true;
}

void Mdns(const std::string& serviceName, int port) {
    Responder responder(serviceName, SystemInterfaces());
    try {
        responder.Open(port);
    } catch (const core::Error& e) {
        core::WriteOut(std::string(e.what()) + "\n");
        // _Exit runs no destructors or exit handlers, so gathered log lines and console output
        // must be flushed by hand first.
        logging::Flush();
        core::FlushConsole();
        std::_Exit(1);
    }
    for (;;) responder.AnswerOne();
}

}  // namespace mdns
