#include "synchro/serial_port.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace synchro {

namespace {

std::string Reason(int err) { return std::error_code(err, std::system_category()).message(); }

class TtyPort final : public SerialPort {
public:
    TtyPort(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TtyPort() override { ::close(fd_); }
    TtyPort(const TtyPort&) = delete;
    TtyPort& operator=(const TtyPort&) = delete;

    void Discard() override {
        if (::tcflush(fd_, TCIFLUSH) != 0) Fail(errno);
    }

    bool Wait(std::chrono::milliseconds wait) override {
        pollfd p{fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(wait.count()));
        if (n < 0) {
            if (errno == EINTR) return false;
            Fail(errno);
        }
        if (n == 0) return false;
        // Bytes left before a hang-up are still read; the read then reports it.
        if (p.revents & POLLIN) return true;
        throw SerialError(path_ + ": the device hung up");
    }

    std::size_t Read(std::span<uint8_t> into) override {
        const ssize_t n = ::read(fd_, into.data(), into.size());
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        // With VMIN 1 a read of nothing is the end of the device, not a lull.
        if (n == 0) throw SerialError(path_ + ": the device hung up");
        Fail(errno);
    }

private:
    [[noreturn]] void Fail(int err) const { throw SerialError(path_ + ": " + Reason(err)); }

    int fd_;
    std::string path_;
};

// Raw, 9600 8N1, no flow control, the modem lines ignored; reads return at
// once (non-blocking descriptor) and only an ended device reads nothing.
void MakeRaw(int fd, const std::string& path) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) throw SerialError(path + ": " + Reason(errno));
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, B9600) != 0 || ::cfsetospeed(&t, B9600) != 0 || ::tcsetattr(fd, TCSANOW, &t) != 0) {
        throw SerialError(path + ": " + Reason(errno));
    }
}

}  // namespace

std::optional<std::string> PortPath(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    if (name.front() == '/') return name;
    if (name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    return "/dev/" + name;
}

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& name) {
    const auto path = PortPath(name);
    if (!path) throw SerialError("\"" + name + "\": not a device path nor a device name under /dev");
    // Checked before the open as well, so that nothing but a device is ever opened.
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) throw SerialError(*path + ": " + Reason(errno));
    if (!S_ISCHR(st.st_mode)) throw SerialError(*path + ": not a character device");
    // No controlling terminal, and no wait for the carrier line.
    const int fd = ::open(path->c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw SerialError(*path + ": " + Reason(errno));
    auto port = std::make_unique<TtyPort>(fd, *path);
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) throw SerialError(*path + ": not a character device");
    if (!::isatty(fd)) throw SerialError(*path + ": not a terminal");
    MakeRaw(fd, *path);
    return port;
}

}  // namespace synchro
