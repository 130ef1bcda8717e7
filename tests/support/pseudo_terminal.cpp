/*
 * Opens both ends of a pseudo-terminal, writes decoded hex into the master and counts what still
 * waits in the slave's input queue. A test can Send, then use AwaitUnread to learn that the bytes
 * have arrived or that the reader has taken them.
 */
#include "support/pseudo_terminal.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "synchro/beacon_frame.hpp"

namespace testsupport {

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        // The destructor does not run when the constructor throws, so whatever was opened is
        // closed here.
        Hangup();
        throw std::runtime_error("no pseudo-terminal");
    }
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0) {
        Hangup();
        throw std::runtime_error("pseudo-terminal not opened");
    }
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
}

PseudoTerminal::~PseudoTerminal() { Hangup(); }

void PseudoTerminal::Send(const std::string& hex) const {
    const auto bytes = synchro::DecodeHex(hex);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept fewer bytes than asked, so the loop goes on from the offset reached.
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("pseudo-terminal write failed");
        done += static_cast<std::size_t>(n);
    }
}

int PseudoTerminal::Unread() const {
    int n = -1;
    return ::ioctl(slave_, FIONREAD, &n) == 0 ? n : -1;
}

// Polls every millisecond. The count must match exactly: with 5 bytes waiting, a wait for 3 ends
// only if a reader takes 2. A count of 0 waits until the queue is drained.
bool PseudoTerminal::AwaitUnread(int count) const {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (Unread() != count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Resetting both descriptors to -1 lets the destructor run after an explicit call without closing
// them twice.
void PseudoTerminal::Hangup() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
}

}  // namespace testsupport
