#pragma once

#include <string>

namespace testsupport {

// A pseudo-terminal standing in for a serial device: the test writes on its
// master side what the device sends, and the code under test opens the other
// side by its path. That side starts raw, so nothing is echoed or held for a
// line end before the code under test opens it.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& Path() const { return path_; }
    // The device sends these bytes (hex text).
    void Send(const std::string& hex) const;
    // The bytes waiting unread on the other side.
    int Unread() const;
    // True once exactly `count` bytes wait unread, within a few seconds.
    bool AwaitUnread(int count) const;
    // The device goes away.
    void Hangup();

private:
    int master_ = -1;
    int slave_ = -1;  // kept open to ask what waits unread
    std::string path_;
};

}  // namespace testsupport
