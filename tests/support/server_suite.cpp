/*
 * Ties a stop function to gtest's teardown at the end of the run, and joins a server's log files
 * into one string.
 */
#include "support/server_suite.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

class StopServer : public ::testing::Environment {
public:
    explicit StopServer(void (*stop)()) : stop_(stop) {}
    void TearDown() override { stop_(); }

private:
    void (*stop_)();
};

}  // namespace

// gtest takes ownership of the environment and deletes it, so nothing here may do so.
void StopAtTheEnd(void (*stop)()) { ::testing::AddGlobalTestEnvironment(new StopServer(stop)); }

std::string ServerLog(const RunningServer& server) {
    std::string all;
    std::error_code ec;
    // A missing log directory sets ec and gives "".
    for (const auto& f : std::filesystem::directory_iterator(server.program.dir().path() / "runtime" / "logs", ec)) {
        std::ifstream in(f.path());
        std::stringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

}  // namespace testsupport
