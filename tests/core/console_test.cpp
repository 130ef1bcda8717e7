// Buffered standard output: whole lines, in order per writer, none lost at
// exit; in this process and in the real server stopped with SIGTERM.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/console.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/stdout_to_file.hpp"
#include "support/temp_dir.hpp"

namespace {

// "w<writer> <n> <filler>": lines of many lengths, so batches end anywhere.
std::string Line(int writer, int n) {
    std::string line = "w" + std::to_string(writer) + " " + std::to_string(n) + " ";
    line.append(static_cast<size_t>((n * 37 + writer * 101) % 3000), static_cast<char>('a' + writer));
    line += '\n';
    return line;
}

TEST(BufferedConsole, ParallelWritersKeepWholeLinesInOrderAndFlushLosesNone) {
    testsupport::TempDir dir;
    testsupport::StdoutToFile out(dir.dir() + "out.txt");

    core::BufferConsole();
    constexpr int kWriters = 8;
    constexpr int kEach = 400;  // about 5 MB in all: many 64 KiB batches
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            for (int n = 0; n < kEach; ++n) core::WriteOut(Line(w, n));
        });
    }
    for (auto& t : writers) t.join();
    core::FlushConsole();
    out.Restore();

    std::istringstream in(dir.Read("out.txt"));
    std::map<int, int> next;
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        int w = -1, n = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "w%d %d ", &w, &n), 2) << line.substr(0, 80);
        ASSERT_EQ(line + "\n", Line(w, n)) << "split or mixed: " << line.substr(0, 80);
        EXPECT_EQ(n, next[w]) << "writer " << w << " out of order";
        next[w] = n + 1;
    }
    EXPECT_EQ(lines, kWriters * kEach);
}

// Requests through the worker pool and the io threads at once: every console
// line whole, written while the server runs, and all of them there after SIGTERM.
TEST(BufferedConsole, TheServersLinesAreWholeAndAllReachTheStreamOnSigterm) {
    ::setenv("TMR_CONSOLE_WRITE_THROUGH", "0", 1);  // the real server's buffering, not the tests' write-through
    testsupport::RunningServer server;
    auto port = static_cast<unsigned short>(server.Port());
    testsupport::HttpClient(port).Request("GET", "/first?n=0");
    bool seenWhileRunning = false;
    for (int i = 0; i < 1000 && !seenWhileRunning; ++i) {
        seenWhileRunning = server.process->Stdout().find("/first?n=0\n") != std::string::npos;
        if (!seenWhileRunning) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seenWhileRunning);

    constexpr int kClients = 8;
    constexpr int kEach = 150;
    const std::string filler(600, 'x');
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t) {
        clients.emplace_back([&, t] {
            testsupport::HttpClient client(port);
            for (int i = 0; i < kEach; ++i) {
                // Refused by the token check: a console line from each stage.
                client.Request("POST", "/authdata/GetDataByName?n=" + std::to_string(t * kEach + i) + "&f=" + filler,
                               {{"Content-Type", "application/json"}}, "{}");
            }
        });
    }
    for (auto& c : clients) c.join();
    server.process->Stop();

    std::istringstream in(server.process->Stdout());
    std::vector<bool> seen(kClients * kEach, false);
    int requestLines = 0;
    for (std::string line; std::getline(in, line);) {
        const std::string prefix = "/authdata/GetDataByName?n=";
        if (line.rfind(prefix, 0) == 0) {
            size_t amp = line.find('&');
            ASSERT_NE(amp, std::string::npos) << line.substr(0, 80);
            EXPECT_EQ(line.substr(amp), "&f=" + filler) << "split: " << line.substr(0, 80);
            seen.at(static_cast<size_t>(std::stoi(line.substr(prefix.size(), amp - prefix.size())))) = true;
        } else if (line.rfind("[HTTP] ", 0) == 0 && line.find(" | POST ") != std::string::npos) {
            EXPECT_NE(line.find(R"( POST    "/authdata/GetDataByName")"), std::string::npos) << line;
            ++requestLines;
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kClients * kEach);
    EXPECT_EQ(requestLines, kClients * kEach);
}

}  // namespace
