// The pulls' diagnostic lines share standard output with every other line:
// once output is buffered they queue behind the lines written before them.
#include <gtest/gtest.h>

#include <string>

#include "core/console.hpp"
#include "support/stdout_to_file.hpp"
#include "support/temp_dir.hpp"
#include "synchro/console_out.hpp"

namespace {

TEST(StdoutLine, KeepsItsPlaceBehindBufferedLines) {
    testsupport::TempDir dir;
    testsupport::StdoutToFile redirect(dir.dir() + "out.txt");

    core::BufferConsole();
    // Small enough to wait for the writer's next round (a file, not a terminal).
    std::string before;
    for (int n = 0; n < 20; ++n) before += "line " + std::to_string(n) + "\n";
    core::WriteOut(before);
    synchro::StdoutLine("pull\x01 failed");
    core::FlushConsole();
    redirect.Restore();

    std::string out = dir.Read("out.txt");
    ASSERT_EQ(out.substr(0, before.size()), before);
    std::string last = out.substr(before.size());
    EXPECT_EQ(last.rfind("pull", 0), 0u) << last;
    EXPECT_EQ(last.find('\x01'), std::string::npos) << "control character written raw";
    EXPECT_EQ(last.back(), '\n');
}

}  // namespace
