#pragma once

#include <map>
#include <string>

namespace core {

constexpr int SUCCESS = 200;
constexpr int ERROR = 500;
constexpr int INVALID_PARAMS = 400;
constexpr int ERROR_EXIST = 10001;
constexpr int ERROR_EXIST_FAIL = 10002;
constexpr int ERROR_NOT_EXIST = 10003;
constexpr int ERROR_GET_S_FAIL = 10004;
constexpr int ERROR_COUNT_FAIL = 10005;
constexpr int ERROR_ADD_FAIL = 10006;
constexpr int ERROR_EDIT_FAIL = 10007;
constexpr int ERROR_DELETE_FAIL = 10008;
constexpr int ERROR_EXPORT_FAIL = 10009;
constexpr int ERROR_IMPORT_FAIL = 10010;
constexpr int ERROR_AUTH_CHECK_TOKEN_FAIL = 20001;
constexpr int ERROR_AUTH_CHECK_TOKEN_TIMEOUT = 20002;
constexpr int ERROR_AUTH_TOKEN = 20003;
constexpr int ERROR_AUTH = 20004;

// The reply-code texts; built before any request and only read afterwards.
extern const std::map<int, std::string> MsgFlags;

// The text of a code; a code the table lacks gives the text of 500, "fail".
const std::string& GetMsg(int code);

}  // namespace core
