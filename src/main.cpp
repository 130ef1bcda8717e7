#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/console.hpp"
#include "core/error.hpp"
#include "core/logging.hpp"
#include "core/setting.hpp"

int main(int argc, char** argv) {
    setting::SetProgramPath(argc > 0 ? argv[0] : "");
    try {
        setting::Setup("");
        logging::Setup();
    } catch (const core::StartupError& err) {
        core::ConsoleLine(err.what());
        return 1;
    }
    return 0;
}
