/*
 * Tracks bracket depth and string state one character at a time. The state lives in the object, so
 * a string or an escape may be split between two Feed calls; once too deep, the scan stays so.
 */
#include "core/json_depth.hpp"

namespace core {

void JsonDepthScan::Feed(std::string_view text) {
    for (char ch : text) {
        if (tooDeep_) return;
        if (inString_) {
            if (escaped_) {
                escaped_ = false;
            } else if (ch == '\\') {
                escaped_ = true;
            } else if (ch == '"') {
                inString_ = false;
            }
            continue;
        }
        switch (ch) {
            case '"':
                inString_ = true;
                break;
            case '[':
            case '{':
                // 512 open levels pass; the 513th sets the flag.
                if (++depth_ > kMaxJsonDepth) tooDeep_ = true;
                break;
            case ']':
            case '}':
                // The counter is unsigned: a stray closing bracket must not wrap it.
                if (depth_ > 0) --depth_;
                break;
            default:
                break;
        }
    }
}

bool NestsTooDeep(std::string_view text) {
    JsonDepthScan scan;
    scan.Feed(text);
    return scan.TooDeep();
}

}  // namespace core
