#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace testsupport {

class TestDatabase;

// A temporary program directory laid out as the server expects it: the built
// executable, conf/app.ini, dist/ (index.html, favicon.ico, static/), uploads/file/
// and the OpenAPI viewer's assets (swagger-ui/) when they are installed. Settings
// are given as section -> key -> value on top of working defaults (the test
// database when one is given, free ports).
class ProgramDir {
public:
    using Settings = std::map<std::string, std::map<std::string, std::string>>;

    explicit ProgramDir(const Settings& overrides = {}, const TestDatabase* db = nullptr);

    const TempDir& dir() const { return dir_; }
    std::string binary() const { return dir_.dir() + "tmr-server"; }
    // Rewrites conf/app.ini with these settings on top of the defaults.
    void WriteSettings(const Settings& overrides);
    // The log files' text, all of them.
    std::string Log() const;
    void RemoveSettings();

    ProcessResult Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const;
    Process Start(const std::vector<std::string>& args = {}, const std::map<std::string, std::string>& env = {}) const;

    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }

private:
    TempDir dir_;
    const TestDatabase* db_;
    int httpPort_;
    int httpsPort_;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of asking.
int FreePort();

}  // namespace testsupport
