#include "core/setting.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>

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
std::vector<std::string> warnings;
std::vector<ResolvedPath> resolvedPaths;
bool loaded = false;

std::string TrimBlanks(const std::string& s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// What a reading of the file found that start-up goes on without (WARNING
// lines), and the malformed numbers whose keys only some modes read: Setup
// refuses them once it knows the mode, and warns of the others.
struct Findings {
    struct Number {
        std::string key;
        std::string message;
    };
    std::vector<std::string> warnings;
    std::vector<Number> deferred;
};

// The keys of one section as they were read, with where each came from.
struct Keys {
    const core::IniFile& ini;
    const std::string& section;
    const core::IniFile::Section& s;
    Findings* findings;  // null: a malformed number throws at once
    std::set<std::string, std::less<>> read{};

    const std::string* Find(const char* key) {
        read.insert(key);
        auto it = s.find(key);
        return it == s.end() ? nullptr : &it->second;
    }
    std::string Where(const std::string& key) const {
        std::string file = ini.Path().empty() ? std::string("conf/app.ini") : ini.Path();
        return file + " line " + std::to_string(ini.Line(section, key)) + " [" + section + "]";
    }
    void Warn(const char* key, const std::string& value, const std::string& what) {
        if (findings) findings->warnings.push_back(std::string(key) + " = \"" + value + "\" in " + Where(key) + ": " + what);
    }
};

// Whether the configured mode reads the key's number: a server that does not
// listen needs no port, nor discovery without a service name; other keys always.
bool ReadByMode(std::string_view key, const Server& server) {
    bool https = server.Https == 1 || server.Https == 2;
    if (key == "HttpPort") return server.Https != 1;
    if (key == "HttpsPort") return https;
    if (key == "Mdns_serviceport") return !TrimBlanks(server.Mdns_servicename).empty();
    return true;
}

// Small binding helpers: a key is read only when present and of the right form.
void Text(Keys& k, const char* key, std::string& field) {
    if (const auto* v = k.Find(key)) field = *v;
}
// A port, size or time-out read as 0 would listen anywhere or refuse everything:
// a value of another form ends start-up, naming the key, the file and the line.
long long Strict(Keys& k, const char* key, long long field, long long low, long long high, const char* what) {
    const auto* value = k.Find(key);
    if (!value || value->empty()) return field;  // an empty value is an unset one
    auto v = core::ParseIniInt(*value);
    if (v && *v >= low && *v <= high) return *v;
    std::string message =
        "setting.Setup, " + std::string(key) + " = \"" + *value + "\" in " + k.Where(key) + ": not " + what;
    if (!k.findings) throw core::StartupError(message);
    k.findings->deferred.push_back({key, message});
    return field;
}
void Port(Keys& k, const char* key, long long& field) {
    field = Strict(k, key, field, 0, 65535, "a port (a whole number from 1 to 65535)");
}
void Size(Keys& k, const char* key, long long& field) {
    field = Strict(k, key, field, LLONG_MIN, LLONG_MAX, "a size (a whole number, without a unit)");
}
void Seconds(Keys& k, const char* key, std::chrono::seconds& field) {
    field = std::chrono::seconds(
        Strict(k, key, field.count(), 0, LLONG_MAX / 1000000000, "a time-out (whole seconds, without a unit)"));
}
void Int(Keys& k, const char* key, long long& field) {
    if (const auto* value = k.Find(key); value && !value->empty()) {
        if (auto v = core::ParseIniInt(*value)) {
            field = *v;
        } else {
            k.Warn(key, *value, "not a whole number; left at " + std::to_string(field));
        }
    }
}
void Bool(Keys& k, const char* key, bool& field) {
    if (const auto* value = k.Find(key); value && !value->empty()) {
        if (auto v = core::ParseIniBool(*value)) {
            field = *v;
        } else {
            k.Warn(key, *value,
                   std::string("not a switch (true or false, 1 or 0, yes or no, on or off); left ") +
                       (field ? "on" : "off"));
        }
    }
}
void List(Keys& k, const char* key, std::vector<std::string>& field) {
    if (const auto* v = k.Find(key)) field = SplitList(*v);
}

// How many of the path's leading components exist one inside the other, from `root`.
std::size_t ExistingDepth(std::string root, const std::string& path) {
    while (!root.empty() && root.back() == '/') root.pop_back();
    std::size_t depth = 0;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            root += '/';
            root.append(path, start, end - start);
            std::error_code ec;
            if (!std::filesystem::exists(root, ec)) break;
            ++depth;
        }
        start = end + 1;
    }
    return depth;
}

// A section's keys that no binding read: written wrong, or of another product.
void WarnUnread(const Keys& k) {
    if (!k.findings) return;
    for (const auto& [key, value] : k.s) {
        if (k.read.count(key) == 0) k.findings->warnings.push_back("unknown key " + key + " in " + k.Where(key) + ": not read");
    }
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
    if (path.empty() || path.front() != '/') return base + path;
    // The glued path (a doubled "/", read as one) is the rule; an absolute
    // reading only where nothing of the name is under the base and more of it
    // exists outside: the file itself, or the directories a new one goes in.
    std::string glued = base + path;
    if (base.empty()) return path;
    std::error_code ec;
    if (std::filesystem::exists(glued, ec)) return glued;
    if (std::filesystem::exists(path, ec)) return path;
    return ExistingDepth("", path) > ExistingDepth(base, path) ? path : glued;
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

namespace {

// Https: 1 HTTPS only, 2 both, any other number HTTP only; another form is HTTP only too, with a word.
void Mode(Keys& k, const char* key, long long& field) {
    const auto* value = k.Find(key);
    if (!value || value->empty()) return;
    auto v = core::ParseIniInt(*value);
    if (v) field = *v;
    if (!v || (*v != 0 && *v != 1 && *v != 2)) {
        k.Warn(key, *value, "not 1 (HTTPS only), 2 (HTTPS and HTTP) or 0 (HTTP only); HTTP only");
    }
}

void Map(Keys& s, App& out) {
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

void Map(Keys& s, Server& out) {
    Text(s, "RunMode", out.RunMode);
    Port(s, "HttpPort", out.HttpPort);
    Seconds(s, "ReadTimeout", out.ReadTimeout);
    Seconds(s, "WriteTimeout", out.WriteTimeout);
    Text(s, "Mdns_servicename", out.Mdns_servicename);
    Port(s, "Mdns_serviceport", out.Mdns_serviceport);
    Port(s, "HttpsPort", out.HttpsPort);
    Mode(s, "Https", out.Https);
    Text(s, "CrtPath", out.CrtPath);
    Text(s, "KeyPath", out.KeyPath);
    Text(s, "ServerName", out.ServerName);
    Text(s, "DisplayName", out.DisplayName);
    Text(s, "Description", out.Description);
    Text(s, "HOXEL", out.HOXEL);
    if (!out.HOXEL.empty() && out.HOXEL != "0" && out.HOXEL != "1") {
        s.Warn("HOXEL", out.HOXEL, "only \"1\" switches the exchange on; off");
    }
    Text(s, "HOXELURL", out.HOXELURL);
    List(s, "OpenSqlNames", out.OpenSqlNames);
    Seconds(s, "ShutdownTimeout", out.ShutdownTimeout);
    Text(s, "MetricsAddr", out.MetricsAddr);
    Size(s, "ChartContentMaxSize", out.ChartContentMaxSize);
    Size(s, "StepRunLimit", out.StepRunLimit);
    Int(s, "IdWorkerNode", out.IdWorkerNode);
}

void Map(Keys& s, Database& out) {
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

void Map(Keys& s, Comm& out) {
    Text(s, "PortName", out.PortName);
}

template <typename Record>
void MapSection(const core::IniFile& ini, const std::string& section, Record& out) {
    const auto* found = ini.Find(section);
    if (!found) return;
    Keys keys{ini, section, *found, nullptr};
    Map(keys, out);
}

}  // namespace

void mapTo(const core::IniFile& ini, const std::string& section, App& out) { MapSection(ini, section, out); }
void mapTo(const core::IniFile& ini, const std::string& section, Server& out) { MapSection(ini, section, out); }
void mapTo(const core::IniFile& ini, const std::string& section, Database& out) { MapSection(ini, section, out); }
void mapTo(const core::IniFile& ini, const std::string& section, Comm& out) { MapSection(ini, section, out); }

void Setup(const std::string& directory) {
    loaded = false;
    warnings.clear();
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
    Findings findings;
    auto map = [&](const std::string& section, auto& record) {
        const auto* found = ini.Find(section);
        if (!found) return;
        Keys keys{ini, section, *found, &findings};
        Map(keys, record);
        WarnUnread(keys);
    };
    map("app", app);
    map("server", server);
    map("database", database);
    map("comm", comm);
    std::string file = ini.Path();
    for (const auto& [name, keys] : ini.Sections()) {
        if (name == "app" || name == "server" || name == "database" || name == "comm") continue;
        if (name.empty()) {
            for (const auto& entry : keys) {
                findings.warnings.push_back("key " + entry.first + " in " + file + " line " +
                                            std::to_string(ini.Line("", entry.first)) + " is before any section: not read");
            }
            continue;
        }
        findings.warnings.push_back("unknown section [" + name + "] in " + file + " line " +
                                    std::to_string(ini.SectionLine(name)) + ": its keys are not read");
    }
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

    // Where each path setting leads, decided once, before anything is made there.
    resolvedPaths.clear();
    const auto& a = AppSetting;
    auto resolved = [](const char* key, const std::string& value, std::string path) {
        if (!value.empty()) resolvedPaths.push_back({key, value, std::move(path)});
    };
    resolved("RuntimeRootPath", a.RuntimeRootPath, UnderProgram(a.RuntimeRootPath));
    resolved("LogSavePath", a.LogSavePath, Under(UnderProgram(a.RuntimeRootPath), a.LogSavePath));
    resolved("CrtPath", ServerSetting.CrtPath, UnderProgram(ServerSetting.CrtPath));
    resolved("KeyPath", ServerSetting.KeyPath, UnderProgram(ServerSetting.KeyPath));
    resolved("FileSavePath", a.FileSavePath, UnderProgram(a.FileSavePath));
    resolved("ImageSavePath", a.ImageSavePath, UnderProgram(a.ImageSavePath));
    resolved("ThumbnailSavePath", a.ThumbnailSavePath, UnderProgram(a.ThumbnailSavePath));
    ServerSetting.CrtPath = UnderProgram(ServerSetting.CrtPath);
    ServerSetting.KeyPath = UnderProgram(ServerSetting.KeyPath);

    // A malformed number ends start-up only where the mode reads it; elsewhere it is a warning.
    const Findings::Number* refused = nullptr;
    for (const auto& number : findings.deferred) {
        if (ReadByMode(number.key, ServerSetting)) {
            if (!refused) refused = &number;
        } else {
            findings.warnings.push_back(number.message.substr(std::string("setting.Setup, ").size()) +
                                        "; not read in this mode");
        }
    }
    warnings = std::move(findings.warnings);
    loaded = true;
    if (refused) throw core::StartupError(refused->message);
}

const std::vector<std::string>& Warnings() { return warnings; }

const std::vector<ResolvedPath>& ResolvedPaths() { return resolvedPaths; }

bool Loaded() { return loaded; }

}  // namespace setting
