// The INI reader and the settings read from it, as start-up takes
// "conf/app.ini": the text parsed, then the whole set-up from the file in a
// program directory of the fuzzer's own (each section into its record, the
// value forms, the derived sizes and paths).
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/ini_file.hpp"
#include "core/setting.hpp"

namespace {

// A program directory for the run, removed at exit.
struct ProgramDirectory {
    std::string path;
    ProgramDirectory() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tmr-fuzz-ini-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        if (mkdir((pattern + "/conf").c_str(), 0700) != 0) std::abort();
        path = pattern + "/";
    }
    ~ProgramDirectory() {
        std::remove((path + "conf/app.ini").c_str());
        std::remove((path + "conf").c_str());
        std::remove(path.c_str());
    }
};

const std::string& ProgramDir() {
    static const ProgramDirectory dir;
    return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        core::IniFile ini = core::IniFile::Parse(text);
        for (const char* section : {"", "app", "server", "database", "comm"}) {
            if (const auto* s = ini.Find(section)) {
                for (const auto& [key, value] : *s) {
                    core::ParseIniInt(value);
                    core::ParseIniBool(value);
                    setting::SplitList(value);
                }
            }
        }
    } catch (const core::Error&) {
        // Start-up ends with the reader's message.
    }

    {
        std::ofstream out(ProgramDir() + "conf/app.ini", std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) std::abort();
    }
    try {
        setting::Setup(ProgramDir());
    } catch (const core::StartupError&) {
        // The process ends with this message.
    }
    return 0;
}
