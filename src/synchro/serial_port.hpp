#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"

// The serial device of the positioning intake, behind the three calls its
// reader needs, so that a pseudo-terminal can stand in for the device.
namespace synchro {

// A port that cannot be opened or stopped working; the text names the path
// and the system's reason.
class SerialError : public core::Error {
public:
    using core::Error::Error;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Drops what the device sent and nobody has read yet.
    virtual void Discard() = 0;
    // True when bytes are there to read within `wait`.
    virtual bool Wait(std::chrono::milliseconds wait) = 0;
    // What is there, at most into.size() bytes; 0 when nothing is.
    virtual std::size_t Read(std::span<uint8_t> into) = 0;
};

// The device path of a port name: an absolute path as it is, a bare name
// ("ttyUSB0") under /dev; nothing for any other name (empty, relative with a
// "/", "." or "..").
std::optional<std::string> PortPath(const std::string& name);

// Opens the terminal named by `name` for reading, raw, at 9600 baud, 8 data
// bits, no parity, one stop bit. Throws SerialError when the name is no device
// path, the path is no character device or no terminal, or the system refuses.
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& name);

}  // namespace synchro
