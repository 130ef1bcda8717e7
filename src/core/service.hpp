#pragma once

#include <memory>
#include <string>

// The service-control layer: installs the program as a systemd unit and runs it
// until SIGINT or SIGTERM. The environment variables TMR_SYSTEMD_UNIT_DIR and
// TMR_SYSTEMCTL replace the unit directory and the systemctl command (tests).
namespace service {

struct Config {
    std::string Name;
    std::string DisplayName;
    std::string Description;
};

// The program the service runs: Start when it starts, Stop when asked to stop.
class Interface {
public:
    virtual ~Interface() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

class Service {
public:
    // Throws core::Error when the record cannot make a service (an empty or unusable name).
    static std::unique_ptr<Service> New(Interface& program, Config config);

    // Writes and enables the unit; throws core::Error("service <name> already exists") and others.
    void Install();
    // Disables and deletes the unit; throws core::Error("service <name> is not installed") and others.
    void Uninstall();
    // Calls Start, waits for SIGINT or SIGTERM, calls Stop and returns. The two signals must
    // be blocked in every thread (BlockStopSignals, before any thread starts).
    void Run();

    std::string UnitPath() const;

private:
    Service(Interface& program, Config config) : program_(program), config_(std::move(config)) {}
    Interface& program_;
    Config config_;
};

// Blocks SIGINT and SIGTERM for the calling thread and every thread it starts later.
void BlockStopSignals();

}  // namespace service
