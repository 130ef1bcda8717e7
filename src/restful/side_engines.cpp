/*
 * Builds two small extra engines on demand from the shared engine's settings, each kept in a
 * static of its accessor.
 */
#include "restful/side_engines.hpp"

#include <memory>
#include <mutex>

#include "restful/shared_engine.hpp"

namespace restful {

namespace {

std::unique_ptr<db::Engine> NewSideEngine(std::chrono::seconds timeout) {
    // Throws while there is no shared engine; the slot then stays empty and a later call tries
    // again.
    db::ConnectSettings settings = SharedEngine().settings();
    settings.connectTimeout = timeout;
    settings.readTimeout = timeout;
    settings.writeTimeout = timeout;
    auto engine = std::make_unique<db::Engine>(settings);
    engine->SetMaxOpenConns(4);
    engine->SetMaxIdleConns(2);
    engine->SetConnMaxLifetime(std::chrono::seconds(30));
    return engine;
}

db::Engine& Made(std::unique_ptr<db::Engine>& slot, std::chrono::seconds timeout) {
    // One lock for both slots: simultaneous first calls build an engine only once.
    static std::mutex mu;
    std::lock_guard lock(mu);
    if (!slot) slot = NewSideEngine(timeout);
    return *slot;
}

}  // namespace

db::Engine& LeaseEngine() {
    static std::unique_ptr<db::Engine> engine;
    return Made(engine, std::chrono::seconds(5));
}

db::Engine& HealthEngine() {
    static std::unique_ptr<db::Engine> engine;
    return Made(engine, std::chrono::seconds(1));
}

}  // namespace restful
