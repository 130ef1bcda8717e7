#include "restful/setup.hpp"

#include <memory>
#include <mutex>

#include "core/error.hpp"
#include "core/metrics.hpp"
#include "core/setting.hpp"
#include "db/db_error.hpp"

namespace restful {

NamedSqlCache* Apisql_cache = nullptr;

namespace {

constexpr int kMaxOpen = 1000;
// One idle connection per worker thread: with fewer, busy moments open new
// connections (and prepare their statements again) for a good share of requests.
constexpr int kMaxIdle = 256;
constexpr std::chrono::seconds kMaxLifetime{30};
constexpr double kLifetimeJitter = 0.1;
// About what opening a connection takes: a caller that finds none idle while
// the others are leased gets one back sooner under a steady load, and the
// pool grows only when the leases are long.
constexpr std::chrono::milliseconds kReturnWait{2};
// A frozen database must not hold a request for ever.
constexpr std::chrono::seconds kNetTimeout{120};

std::mutex initMu;
std::unique_ptr<db::Engine> engineOwner;
std::unique_ptr<NamedSqlCache> cacheOwner;
std::unique_ptr<StatementStore> storeOwner;

}  // namespace

void SQLInit(const db::ConnectSettings& settings, int maxOpen, int maxIdle, bool echo) {
    std::lock_guard lock(initMu);
    if (!engineOwner) {
        engineOwner = std::make_unique<db::Engine>(settings);
        Engine = engineOwner.get();
        Engine->SetShowSQL(echo);
        Engine->SetMaxIdleConns(static_cast<size_t>(maxIdle > 0 ? maxIdle : 0));
        Engine->SetMaxOpenConns(static_cast<size_t>(maxOpen > 0 ? maxOpen : 0));
    }
    if (!cacheOwner) {
        cacheOwner = std::make_unique<NamedSqlCache>();
        Apisql_cache = cacheOwner.get();
        storeOwner = std::make_unique<StatementStore>(*Engine, *Apisql_cache, setting::DatabaseSetting);
        ShareStore(storeOwner.get());
        Apisql_cache->StartSweep();
        storeOwner->SetCacheSql();
    }
}

void SetCacheSql() {
    if (storeOwner) storeOwner->SetCacheSql();
}

void Setup() {
    const auto& d = setting::DatabaseSetting;
    try {
        db::ConnectSettings settings = db::ConnectSettings::FromHost(d.Host, d.User, d.Password, d.Name);
        settings.readTimeout = kNetTimeout;
        settings.writeTimeout = kNetTimeout;
        SQLInit(settings, kMaxOpen, kMaxIdle, d.ShowSqlLog);
    } catch (const core::Error& err) {
        throw core::StartupError(err.what());
    }
    Engine->SetConnMaxLifetime(kMaxLifetime);
    Engine->pool().SetLifetimeJitter(kLifetimeJitter);
    Engine->pool().SetReturnWait(kReturnWait);
    Engine->SetShowSQL(true);
    metrics::AddGauge("tmr_db_connections_open", "Pooled database connections that exist, idle and leased.",
                      [] { return Engine ? static_cast<double>(Engine->pool().stats().open) : 0.0; });
    metrics::AddGauge("tmr_db_connections_max", "The most pooled database connections open at once.",
                      [] { return static_cast<double>(kMaxOpen); });
    metrics::AddGauge("tmr_db_connections_idle", "Pooled database connections waiting for a request.",
                      [] { return Engine ? static_cast<double>(Engine->pool().stats().idle) : 0.0; });
    try {
        Engine->Ping();
    } catch (const db::DbError& err) {
        throw core::StartupError(err.what() + err.where());
    } catch (const core::Error& err) {
        throw core::StartupError(err.what());
    }
}

}  // namespace restful
