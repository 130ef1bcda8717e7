#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace auth {

// Whether an enabled user has this name and password digest (on the engine). Throws db::DbError.
bool CheckUser(const std::string& username, const std::string& passwordDigest);

// The device login: the wagon of `imei`, the user of its farm, and one
// `emprecord` row per driver of that name. Throws core::Error with
// "TMR设备不存在", "用户不存在" or the database's error text.
void CheckUserFace(const std::string& username, const std::string& imei, int64_t loginKind);

// The enabled user's row map without its password, with "role": its enabled
// roles ({id, name}; null when none; absent when that read failed); nothing
// when the user is disabled, gone, or the read failed.
std::optional<nlohmann::ordered_json> GetUserInfo(const std::string& username);

namespace user_service {

struct User {
    std::string Username;
    std::string Password;
    // CheckUser with the MD5 digest of the password.
    bool Check() const;
};

}  // namespace user_service

}  // namespace auth
