#include "core/setting.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/error.hpp"
#include "core/id_worker.hpp"
#include "core/ini_file.hpp"

namespace setting {

App AppSetting;
Server ServerSetting;
Database DatabaseSetting;
Comm CommSetting;
std::string CurrentPath;

namespace {

std::string programPath;

// The keys of one section as they were read, with where each came from.
struct Keys {
    const core::IniFile& ini;
    const std::string& section;
    const core::IniFile::Section& s;
};

// Small binding helpers: a key is read only when present and of the right form.
void Text(const Keys& k, const char* key, std::string& field) {
    if (auto it = k.s.find(key); it != k.s.end()) field = it->second;
}
// A port, size or time-out read as 0 would listen anywhere or refuse everything:
// a value of another form ends start-up, naming the key, the file and the line.
long long Strict(const Keys& k, const char* key, long long field, long long low, long long high, const char* what) {
    auto it = k.s.find(key);
    if (it == k.s.end() || it->second.empty()) return field;  // an empty value is an unset one
    auto v = core::ParseIniInt(it->second);
    if (v && *v >= low && *v <= high) return *v;
    std::string where = k.ini.Path().empty() ? std::string("conf/app.ini") : k.ini.Path();
    throw core::StartupError("setting.Setup, " + std::string(key) + " = \"" + it->second + "\" in " + where + " line " +
                             std::to_string(k.ini.Line(k.section, key)) + " [" + k.section + "]: not " + what);
}
void Port(const Keys& k, const char* key, long long& field) {
    field = Strict(k, key, field, 0, 65535, "a port (a whole number from 1 to 65535)");
}
void Size(const Keys& k, const char* key, long long& field) {
    field = Strict(k, key, field, LLONG_MIN, LLONG_MAX, "a size (a whole number, without a unit)");
}
void Seconds(const Keys& k, const char* key, std::chrono::seconds& field) {
    field = std::chrono::seconds(
        Strict(k, key, field.count(), 0, LLONG_MAX / 1000000000, "a time-out (whole seconds, without a unit)"));
}
void Int(const Keys& k, const char* key, long long& field) {
    if (auto it = k.s.find(key); it != k.s.end()) {
        if (auto v = core::ParseIniInt(it->second)) field = *v;
    }
}
void Bool(const Keys& k, const char* key, bool& field) {
    if (auto it = k.s.find(key); it != k.s.end()) {
        if (auto v = core::ParseIniBool(it->second)) field = *v;
    }
}
void List(const Keys& k, const char* key, std::vector<std::string>& field) {
    if (auto it = k.s.find(key); it != k.s.end()) field = SplitList(it->second);
}

std::string TrimBlanks(const std::string& s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The command lookup of a shell: a name without "/" is searched on PATH.
std::string LookPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
        candidate += '/';
        candidate += name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    throw core::Error("exec: \"" + name + "\": executable file not found in $PATH");
}

// Megabytes as bytes; a count beyond the range of bytes stops at its end.
long long MegabytesToBytes(long long megabytes) {
    constexpr long long kMiB = 1024 * 1024;
    if (megabytes > LLONG_MAX / kMiB) return LLONG_MAX;
    if (megabytes < LLONG_MIN / kMiB) return LLONG_MIN;
    return megabytes * kMiB;
}

}  // namespace

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        auto b = item.find_first_not_of(" \t");
        if (b != std::string::npos) out.push_back(item.substr(b, item.find_last_not_of(" \t") - b + 1));
        start = end + 1;
    }
    return out;
}

std::string Under(const std::string& base, const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    return base + path;
}

std::string UnderProgram(const std::string& path) { return Under(CurrentPath, path); }

void SetProgramPath(std::string argv0) { programPath = std::move(argv0); }

std::string GetCurrentPath() {
    if (programPath.empty()) throw core::Error("the program's path is unknown");
    std::string file = LookPath(programPath);
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(file, ec);
    if (ec) throw core::Error(ec.message());
    std::string path = abs.lexically_normal().string();
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    auto slash = path.rfind('/');
    if (slash == std::string::npos) throw core::Error("Can't find \"/\" or \"\\\".");
    return path.substr(0, slash + 1);
}

void mapTo(const core::IniFile& ini, const std::string& section, App& out) {
    const auto* found = ini.Find(section);
    if (!found) return;
    const Keys s{ini, section, *found};
    Text(s, "JwtSecret", out.JwtSecret);
    Text(s, "RuntimeRootPath", out.RuntimeRootPath);
    Text(s, "FileSavePath", out.FileSavePath);
    Size(s, "FileMaxSize", out.FileMaxSize);
    List(s, "FileAllowType", out.FileAllowType);
    Text(s, "ImageSavePath", out.ImageSavePath);
    Size(s, "ImageMaxSize", out.ImageMaxSize);
    Text(s, "ThumbnailSavePath", out.ThumbnailSavePath);
    Size(s, "ThumbnailMaxWidth", out.ThumbnailMaxWidth);
    Size(s, "ThumbnailMaxHeight", out.ThumbnailMaxHeight);
    Text(s, "LogSavePath", out.LogSavePath);
    Text(s, "LogSaveName", out.LogSaveName);
    Text(s, "LogFileExt", out.LogFileExt);
    Text(s, "TimeFormat", out.TimeFormat);
    Text(s, "WxAppId", out.WxAppId);
    Text(s, "WxAppSecret", out.WxAppSecret);
    Text(s, "WxApiURL", out.WxApiURL);
}

void mapTo(const core::IniFile& ini, const std::string& section, Server& out) {
    const auto* found = ini.Find(section);
    if (!found) return;
    const Keys s{ini, section, *found};
    Text(s, "RunMode", out.RunMode);
    Port(s, "HttpPort", out.HttpPort);
    Seconds(s, "ReadTimeout", out.ReadTimeout);
    Seconds(s, "WriteTimeout", out.WriteTimeout);
    Text(s, "Mdns_servicename", out.Mdns_servicename);
    Port(s, "Mdns_serviceport", out.Mdns_serviceport);
    Port(s, "HttpsPort", out.HttpsPort);
    Int(s, "Https", out.Https);
    Text(s, "CrtPath", out.CrtPath);
    Text(s, "KeyPath", out.KeyPath);
    Text(s, "ServerName", out.ServerName);
    Text(s, "DisplayName", out.DisplayName);
    Text(s, "Description", out.Description);
    Text(s, "HOXEL", out.HOXEL);
    Text(s, "HOXELURL", out.HOXELURL);
    List(s, "OpenSqlNames", out.OpenSqlNames);
    Seconds(s, "ShutdownTimeout", out.ShutdownTimeout);
    Text(s, "MetricsAddr", out.MetricsAddr);
    Size(s, "ChartContentMaxSize", out.ChartContentMaxSize);
    Size(s, "StepRunLimit", out.StepRunLimit);
    Int(s, "IdWorkerNode", out.IdWorkerNode);
}

void mapTo(const core::IniFile& ini, const std::string& section, Database& out) {
    const auto* found = ini.Find(section);
    if (!found) return;
    const Keys s{ini, section, *found};
    Text(s, "User", out.User);
    Text(s, "Password", out.Password);
    Text(s, "Host", out.Host);
    Text(s, "Name", out.Name);
    Bool(s, "ShowSqlLog", out.ShowSqlLog);
    Bool(s, "ShowGetSqllog", out.ShowGetSqllog);
    Bool(s, "CacheApiSql", out.CacheApiSql);
    Seconds(s, "ReportTimeout", out.ReportTimeout);
    List(s, "ProvisionHosts", out.ProvisionHosts);
}

void mapTo(const core::IniFile& ini, const std::string& section, Comm& out) {
    const auto* found = ini.Find(section);
    if (!found) return;
    const Keys s{ini, section, *found};
    Text(s, "PortName", out.PortName);
}

void Setup(const std::string& directory) {
    if (!TrimBlanks(directory).empty()) {
        CurrentPath = directory;
    } else {
        try {
            CurrentPath = GetCurrentPath();
        } catch (const core::Error&) {
            CurrentPath.clear();  // paths fall back to the working directory
        }
    }

    core::IniFile ini;
    try {
        ini = core::IniFile::Load(CurrentPath + "conf/app.ini");
    } catch (const core::Error& e) {
        throw core::StartupError(std::string("setting.Setup, fail to parse 'conf/app.ini': ") + e.what());
    }

    App app;
    Server server;
    Database database;
    Comm comm;
    mapTo(ini, "app", app);
    mapTo(ini, "server", server);
    mapTo(ini, "database", database);
    mapTo(ini, "comm", comm);

    try {
        // Without a pinned node, node 1 serves until start-up claims a lease.
        core::SnowIds = core::NewIdWorker(server.IdWorkerNode >= 0 ? server.IdWorkerNode : 1);
    } catch (const core::Error& e) {
        throw core::StartupError(std::string("setting.Setup, fail to create SnowIds: ") + e.what());
    }

    app.ImageMaxSize = MegabytesToBytes(app.ImageMaxSize);
    AppSetting = std::move(app);
    ServerSetting = std::move(server);
    DatabaseSetting = std::move(database);
    CommSetting = std::move(comm);
    ServerSetting.CrtPath = UnderProgram(ServerSetting.CrtPath);
    ServerSetting.KeyPath = UnderProgram(ServerSetting.KeyPath);
}

}  // namespace setting
