/*
 * Turns a request body and a statement's comma-separated parameter list into the values to bind.
 * ParamsOf chooses the way by the key the body has. By name, the list drives the loop, so there is
 * one value per listed name whatever the client sent; by position, the client's elements drive it
 * and the list only supplies secret flags. Both ways keep the order of what they walk, because the
 * values are bound by position.
 */
#include "boundary/param_rule.hpp"

#include <nlohmann/json.hpp>

#include "core/ascii_case.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/id_worker.hpp"
#include "core/logging.hpp"
#include "http/context.hpp"

namespace boundary {

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<std::string> ParamNames(std::string_view list) {
    std::vector<std::string> names;
    if (list.empty()) return names;
    size_t start = 0;
    while (true) {
        size_t comma = list.find(',', start);
        // Without a further comma, npos itself serves as the length and takes the rest of the
        // text.
        std::string_view piece = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
        // Empty pieces are kept so that later names hold their positions: "a,,b" gives "a", "" and
        // "b", and "a," gives "a" and "".
        names.emplace_back(TrimBlanks(piece));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return names;
}

std::string UserName(const http::Context& c) { return c.Get("jwt_username").value_or(""); }

int64_t NextSnowId() {
    try {
        // A worker that was never set up takes the same path as a failing one: logged below and
        // replaced by the clock.
        if (!core::SnowIds) throw core::Error("id worker is not set up");
        return core::SnowIds->NextId();
    } catch (const core::LeaseLapsed&) {
        // Rethrown so that a lapsed lease never falls back to a clock value.
        throw;
    } catch (const core::Error& err) {
        logging::Info("create SnowIds err", err);
        return core::UnixNanos();
    }
}

ParamSource SourceOf(const JsonBody& body) {
    // Only the key's presence counts: a null "parammaps" still selects ByName, and ordinary names
    // then bind the empty text.
    if (body.Has("parammaps")) return ParamSource::ByName;
    if (body.Has("params")) return ParamSource::ByPosition;
    return ParamSource::None;
}

db::Params ParamsByName(std::string_view list, const ValueOf& valueOf, std::string_view username,
                        Reserved reserved) {
    db::Params out;
    for (const std::string& name : ParamNames(list)) {
        // Reserved names are tested before valueOf is asked, so a "jwt_username" sent in parammaps
        // cannot replace the caller's name while the flag is set.
        if (reserved.jwtUsername && core::EqualsNoCase(name, "jwt_username")) {
            out.push_back(db::Named(name, std::string(username)));
        } else if (reserved.snowid && core::EqualsNoCase(name, "snowid")) {
            // Called once for each occurrence, so a list that names snowid twice asks for two ids.
            out.emplace_back(NextSnowId());
        } else {
            out.push_back(db::Named(name, valueOf(name)));
        }
    }
    return out;
}

db::Params ParamsByName(std::string_view list, const nlohmann::json& parammaps, std::string_view username,
                        Reserved reserved) {
    return ParamsByName(
        list,
        [&parammaps](const std::string& name) -> std::string {
            if (!parammaps.is_object()) return {};
            auto it = parammaps.find(name);
            return it == parammaps.end() ? std::string() : ValueText(*it);
        },
        username, reserved);
}

db::Params ParamsByPosition(const nlohmann::json& params, std::string_view list) {
    db::Params out;
    // Must come before the single-value case below, which would bind null as the text "null". A
    // null inside a list does bind that text.
    if (params.is_null()) return out;
    std::vector<std::string> names = ParamNames(list);
    auto add = [&](const nlohmann::json& element) {
        // The number of values added so far is the index of this element, which pairs it with its
        // name; elements past the end of the list are not marked secret.
        size_t i = out.size();
        bool secret = i < names.size() && db::IsSecretName(names[i]);
        out.emplace_back(db::Value(ValueText(element)), secret);
    };
    if (params.is_array()) {
        out.reserve(params.size());
        for (const auto& element : params) add(element);
    } else {
        add(params);
    }
    return out;
}

db::Params ParamsOf(const JsonBody& body, std::string_view list, std::string_view username, Reserved reserved) {
    switch (SourceOf(body)) {
        case ParamSource::ByName:
            return ParamsByName(list, body.Get("parammaps"), username, reserved);
        case ParamSource::ByPosition:
            return ParamsByPosition(body.Get("params"), list);
        case ParamSource::None:
            break;
    }
    return {};
}

}  // namespace boundary
