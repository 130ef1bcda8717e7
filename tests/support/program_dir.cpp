/*
 * Lays out a temporary directory from which the server binary can run: the executable, small web
 * assets, a stored file and a generated conf/app.ini. The constructor picks two ports and then
 * writes the settings; WriteSettings can be called again and replaces the file with the ports
 * unchanged. Run and Start launch the executable with this directory as its working directory, and
 * Log reads back what was written under runtime/logs.
 */
#include "support/program_dir.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/test_db.hpp"

namespace testsupport {

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// number is a snapshot, not a reservation, because the socket is closed again before the return.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

// The database is kept as a plain pointer and read again by each WriteSettings, so it must outlive
// those calls.
ProgramDir::ProgramDir(const Settings& overrides, const TestDatabase* db)
    : db_(db), httpPort_(FreePort()), httpsPort_(FreePort()) {
    // A hard link where it can be (the binary is large and many tests lay out a directory).
    std::error_code linkError;
    // With an error_code a failed link, for instance across file systems, leads to the copy below
    // instead of an exception.
    std::filesystem::create_hard_link(TMR_SERVER_BINARY, binary(), linkError);
    if (linkError) std::filesystem::copy_file(TMR_SERVER_BINARY, binary());
    // On a hard link the mode belongs to the shared inode, so this reaches the built binary too;
    // it adds the owner's bits and clears none.
    std::filesystem::permissions(binary(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    dir_.Write("dist/index.html", "<!doctype html><title>tmr</title>\n");
    // The explicit length of 8 keeps the zero bytes. Built from the literal alone, the string
    // would stop at the first of them and be empty.
    dir_.Write("dist/favicon.ico", std::string("\0\0\1\0icon", 8));
    dir_.Write("dist/static/js/app.js", "console.log('app');\n");
    dir_.Write("dist/static/css/app.css", "body{margin:0}\n");
    dir_.Write("uploads/file/readme.txt", "a stored document\n");
    // The OpenAPI viewer's assets, where scripts/install-deps has put them.
    std::error_code ec;
    std::filesystem::path viewer = std::filesystem::path(TMR_SOURCE_DIR) / "node_modules" / "swagger-ui-dist";
    if (std::filesystem::is_directory(viewer, ec)) {
        // What the page loads; the source maps and the other bundles stay out.
        for (const auto& entry : std::filesystem::directory_iterator(viewer, ec)) {
            std::string name = entry.path().filename().string();
            // For example, swagger-ui-bundle.js is copied, while swagger-ui-es-bundle.js and
            // swagger-ui.css.map are skipped.
            if (!entry.is_regular_file() || name.ends_with(".map") || name.find("es-bundle") != std::string::npos ||
                name == "swagger-ui.js") {
                continue;
            }
            std::filesystem::create_directories(dir_.path() / "swagger-ui", ec);
            std::filesystem::copy_file(entry.path(), dir_.path() / "swagger-ui" / name, ec);
        }
    }
    WriteSettings(overrides);
}

void ProgramDir::WriteSettings(const Settings& overrides) {
    Settings s = {
        {"app",
         {{"JwtSecret", "test-secret"},
          {"RuntimeRootPath", "runtime/"},
          {"LogSavePath", "logs/"},
          {"LogSaveName", "log"},
          {"LogFileExt", "log"},
          {"TimeFormat", "20060102"}}},
        {"server",
         {{"RunMode", "release"},
          {"HttpPort", std::to_string(httpPort_)},
          {"HttpsPort", std::to_string(httpsPort_)},
          {"ReadTimeout", "60"},
          {"WriteTimeout", "60"},
          {"Https", "0"},
          {"ServerName", "tmr-test"},
          {"DisplayName", "TMR test"},
          {"Description", "TMR test server"}}},
        {"database", {{"User", "nobody"}, {"Password", ""}, {"Host", "127.0.0.1:1"}, {"Name", "none"}}},
    };
    // The whole section is replaced, so none of the placeholder values above remains.
    if (db_) {
        s["database"] = {{"User", db_->server().user},
                         {"Password", db_->server().password},
                         {"Host", db_->HostSetting()},
                         {"Name", db_->name()}};
    }
    // Overrides merge key by key: {"server": {"Https": "1"}} changes that key and keeps the rest
    // of the section, and an unknown section or key is added. Applied last, they also win over the
    // test database's values.
    for (const auto& [section, keys] : overrides) {
        for (const auto& [k, v] : keys) s[section][k] = v;
    }
    std::string text;
    // Sections and keys come out in the map's sorted order, not in the order written above. Values
    // are written as they are, without quoting or escaping.
    for (const auto& [section, keys] : s) {
        text += "[" + section + "]\n";
        for (const auto& [k, v] : keys) {
            text += k;
            text += " = ";
            text += v;
            text += '\n';
        }
    }
    dir_.Write("conf/app.ini", text);
}

void ProgramDir::RemoveSettings() { std::filesystem::remove(dir_.path() / "conf/app.ini"); }

ProcessResult ProgramDir::Run(const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env) const {
    return testsupport::Run(binary(), args, dir_.dir(), env);
}

// Process can be neither copied nor moved; returning the temporary directly works because it is
// constructed in the caller's object.
Process ProgramDir::Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) const {
    return Process(binary(), args, dir_.dir(), env);
}

std::string ProgramDir::Log() const {
    std::string all;
    std::error_code ec;
    // When the directory does not exist, ec takes the error and the range is empty, so the result
    // is "". The files come in the file system's order, which need not be by name or age.
    for (const auto& f : std::filesystem::directory_iterator(dir_.path() / "runtime" / "logs", ec)) {
        all += dir_.Read("runtime/logs/" + f.path().filename().string());
    }
    return all;
}

}  // namespace testsupport
