#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The service-control layer: installs the program as a systemd unit and runs it
// until SIGINT or SIGTERM. The environment variables TMR_SYSTEMD_UNIT_DIR,
// TMR_SYSTEMCTL, TMR_JOURNALCTL, TMR_USERADD and TMR_SERVICE_USER replace the unit directory,
// the systemctl, journalctl and useradd commands and the service's user (tests).
namespace service {

struct Config {
    std::string Name;
    std::string DisplayName;
    std::string Description;
    // What the unit lets the service write (the log and upload directories);
    // install makes them and gives them to the service's user.
    std::vector<std::string> WritablePaths;
    bool LowPort = false;     // listens below 1024
    bool SerialPort = false;  // reads a serial device
    std::chrono::seconds StopTimeout{10};
};

// The program the service runs: Start when it starts, Stop when asked to
// stop, Reload on SIGHUP (the log file moved by logrotate).
class Interface {
public:
    virtual ~Interface() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Reload() {}
};

class Service {
public:
    // Throws core::Error when the record cannot make a service (an empty or unusable name).
    static std::unique_ptr<Service> New(Interface& program, Config config);

    // Makes the service's system user when it is missing, gives it the writable
    // paths, writes the unit, enables and starts it, and waits for it to be
    // active; throws core::Error("service <name> already exists") and others,
    // with the journal's last lines when the unit failed (nothing stays installed).
    void Install();
    // Stops, disables and deletes the unit; throws core::Error("service <name> is not installed") and others.
    void Uninstall();
    // The unit's text for this executable in `dir`, run as `user`.
    std::string UnitText(const std::string& exe, const std::string& dir, const std::string& user) const;
    // Calls Start, waits for SIGINT or SIGTERM (calling Reload at each SIGHUP), calls
    // Stop and returns. The signals must be blocked in every thread (BlockStopSignals,
    // before any thread starts).
    void Run();

    std::string UnitPath() const;

private:
    Service(Interface& program, Config config) : program_(program), config_(std::move(config)) {}
    Interface& program_;
    Config config_;
};

// Tells the service manager the state ("READY=1", "STOPPING=1") over
// $NOTIFY_SOCKET; nothing without one (a console run).
void Notify(const char* state);

// Blocks SIGINT, SIGTERM and SIGHUP for the calling thread and every thread it starts later.
void BlockStopSignals();
// Waits for the next SIGINT or SIGTERM (blocked as above); the signal.
int WaitForStopSignal();

}  // namespace service
