/*
 * Sends the process log to a temporary directory while an object lives and reads it back as text.
 * The constructor fills the global log settings before it starts logging, then keeps the current
 * file's name. The destructor stops logging before the directory member is destroyed.
 */
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "core/logging.hpp"
#include "core/setting.hpp"
#include "support/temp_dir.hpp"

namespace synctest {

// The process log written to a temporary directory for one scope.
class LogFile {
public:
    LogFile() {
        setting::AppSetting.LogSavePath = "logs/";
        setting::AppSetting.LogSaveName = "log";
        setting::AppSetting.LogFileExt = "log";
        setting::AppSetting.TimeFormat = "20060102";
        logging::Setup(dir_.dir());
        file_ = logging::CurrentFile();
    }
    ~LogFile() { logging::Shutdown(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    std::string Text() const {
        std::ifstream in(file_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    testsupport::TempDir dir_;
    std::string file_;
};

}  // namespace synctest
