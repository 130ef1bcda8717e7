#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace core {
class IniFile;
}

namespace setting {

struct App {
    std::string JwtSecret;
    std::string RuntimeRootPath;
    std::string FileSavePath;
    long long FileMaxSize = 0;              // bytes, as written
    std::vector<std::string> FileAllowType;
    std::string ImageSavePath;
    long long ImageMaxSize = 0;             // megabytes in the file, bytes after Setup
    std::string ThumbnailSavePath;
    long long ThumbnailMaxWidth = 0;
    long long ThumbnailMaxHeight = 0;
    std::string LogSavePath;
    std::string LogSaveName;
    std::string LogFileExt;
    std::string TimeFormat;
    std::string WxAppId;
    std::string WxAppSecret;
    // Base address of the WeChat API; empty means the public service.
    std::string WxApiURL;
};

struct Server {
    std::string RunMode;
    long long HttpPort = 0;
    std::chrono::seconds ReadTimeout{0};    // 0 means none
    std::chrono::seconds WriteTimeout{0};
    std::string Mdns_servicename;
    long long Mdns_serviceport = 0;
    long long HttpsPort = 0;
    long long Https = 0;
    std::string CrtPath;                    // UnderProgram after Setup
    std::string KeyPath;
    std::string ServerName;
    std::string DisplayName;
    std::string Description;
    std::string HOXEL;
    std::string HOXELURL;
    // Named statements that the groups without the token check may run.
    std::vector<std::string> OpenSqlNames;
    // How long a stop waits for the requests in flight.
    std::chrono::seconds ShutdownTimeout{10};
    // "host:port" of the metrics listener; empty: none.
    std::string MetricsAddr;
    // The largest chart content a chart route stores, in bytes.
    long long ChartContentMaxSize = 64 * 1024;
    // The most step runs one step script may make (its child steps once per row included).
    long long StepRunLimit = 10000;
    // The id-worker node (0 to 511) this instance always uses; -1 claims one
    // from the database's node leases at start-up.
    long long IdWorkerNode = -1;
};

struct Database {
    std::string User;
    std::string Password;
    std::string Host;
    std::string Name;
    bool ShowSqlLog = false;
    bool ShowGetSqllog = false;
    bool CacheApiSql = false;
    // The longest one statement of a chart or report endpoint may run before
    // it is killed and the request fails; apart from the connection's read
    // time-out. 0 or less leaves the connection's statement time-out.
    std::chrono::seconds ReportTimeout{60};
    // Servers that the provisioning endpoint may connect to (host names or
    // addresses); empty means only the host of Host.
    std::vector<std::string> ProvisionHosts;
};

struct Comm {
    std::string PortName;
};

// Read-only after Setup.
extern App AppSetting;
extern Server ServerSetting;
extern Database DatabaseSetting;
extern Comm CommSetting;
extern std::string CurrentPath;

// A path setting as a path: `base` + path (plain concatenation; a leading "/"
// gives a doubled "/", read as one). A path with a leading "/" is taken as
// absolute only where nothing of its name exists under `base` and the absolute
// file exists, or more of its leading directories exist outside than under
// `base`. UnderProgram's base is CurrentPath.
std::string Under(const std::string& base, const std::string& path);
std::string UnderProgram(const std::string& path);

// The program's path as its command line gave it (argv[0]); main sets it first.
void SetProgramPath(std::string argv0);

// The executable's directory with a trailing "/"; throws core::Error on failure.
std::string GetCurrentPath();

// Fills CurrentPath, the four records and SnowIds from CurrentPath + "conf/app.ini".
// Throws core::StartupError with the message that ends the process; once the
// file was read (Loaded), the records are filled even then, so that the log
// file can say why.
void Setup(const std::string& directory);
bool Loaded();

// What the last Setup found and went on without, each with the file and the
// line: unknown sections and keys, switches and numbers of another form.
const std::vector<std::string>& Warnings();

// Each path setting that is set, with the path it resolved to.
struct ResolvedPath {
    std::string key;
    std::string value;
    std::string path;
};
const std::vector<ResolvedPath>& ResolvedPaths();

// Fills one record from one section of the loaded file. A missing key, or a
// text, integer or switch of the wrong form, leaves the field as it is; a
// port, size or time-out of the wrong form throws core::StartupError naming
// the key, the file and the line (Setup refuses only those its mode reads).
void mapTo(const core::IniFile& ini, const std::string& section, App& out);
void mapTo(const core::IniFile& ini, const std::string& section, Server& out);
void mapTo(const core::IniFile& ini, const std::string& section, Database& out);
void mapTo(const core::IniFile& ini, const std::string& section, Comm& out);

// Comma-separated list, blanks around items trimmed, empty items dropped.
std::vector<std::string> SplitList(const std::string& text);

}  // namespace setting
