#include "auth/user_checks.hpp"

#include <nlohmann/json.hpp>

#include "auth/token.hpp"
#include "boundary/request_boundary.hpp"
#include "core/error.hpp"
#include "db/db_error.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "db/unit_of_work.hpp"

namespace auth {

bool CheckUser(const std::string& username, const std::string& passwordDigest) {
    db::Params params{username, db::Param(passwordDigest, true)};
    auto rows = boundary::SharedEngine().Query(
        "SELECT id FROM `user` WHERE username = ? AND password = ? AND enable > 0 LIMIT 1", params);
    return !rows.empty();
}

void CheckUserFace(const std::string& username, const std::string& imei, int64_t loginKind) {
    // A blank id names no wagon, though a wagon row may hold the empty default
    // (and the comparison pads blanks away).
    if (imei.find_first_not_of(" \t\r\n") == std::string::npos) throw core::Error("TMR设备不存在");
    {
        db::Session session(boundary::SharedEngine());
        // A failed begin is tolerated: the reads still run on the session as they can.
        db::Unit tx(session, db::Policy::BestEffort);
        db::Params byImei{imei};
        if (session.Query("SELECT id, pastureid FROM tmr WHERE imei = ?", byImei).empty()) {
            throw core::Error("TMR设备不存在");
        }
        db::Params userOfFarm{username, imei};
        if (session
                .Query("SELECT id FROM `user` WHERE username = ? AND enable > 0 AND "
                       "pastureid = (SELECT pastureid FROM tmr WHERE imei = ?)",
                       userOfFarm)
                .empty()) {
            throw core::Error("用户不存在");
        }
        tx.Commit();
    }

    // On the engine, so the record stands whatever happens to the request.
    boundary::SharedEngine().Run(
        "INSERT INTO emprecord (pastureid, imei, empid, empcode, empname, `TYPE`, recordtime) "
        "SELECT t.pastureid, t.imei, d.id, d.drivercode, d.drivername, ?, NOW() "
        "FROM driver d JOIN (SELECT pastureid, imei FROM tmr WHERE imei = ?) t ON d.pastureid = t.pastureid "
        "WHERE d.drivercode = ?",
        db::Params{loginKind, imei, username});
}

std::optional<nlohmann::ordered_json> GetUserInfo(const std::string& username) {
    db::Params byName{username};
    db::RowSet users;
    try {
        users = boundary::SharedEngine().Query("SELECT * FROM `user` WHERE username = ? AND enable > 0", byName);
    } catch (const db::DbError&) {
        return std::nullopt;
    }
    if (users.empty()) return std::nullopt;
    nlohmann::ordered_json row = users.RowMapJson(0);
    row.erase("password");
    try {
        auto roles = boundary::SharedEngine().Query(
            "SELECT r.name, r.id FROM role r JOIN `user` u ON r.id = u.roleid WHERE u.username = ? AND r.enable > 0",
            byName);
        if (roles.empty()) {
            row["role"] = nullptr;
        } else {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (size_t i = 0; i < roles.size(); ++i) list.push_back(roles.RowMapJson(i));
            row["role"] = std::move(list);
        }
    } catch (const db::DbError&) {
        // The roles are left out when they cannot be read.
    }
    return row;
}

namespace user_service {

bool User::Check() const { return CheckUser(Username, auth::EncodeMD5(Password)); }

}  // namespace user_service

}  // namespace auth
