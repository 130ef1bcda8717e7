#pragma once

#include <cstddef>
#include <string_view>

namespace core {

// The deepest nesting of arrays and objects any JSON text may have: the
// reply writer and the accessors walk documents recursively.
inline constexpr std::size_t kMaxJsonDepth = 512;
inline constexpr std::string_view kTooDeepText = "request body nests deeper than 512 levels";

// Counts the arrays and objects open at once in JSON text fed in pieces,
// brackets inside strings left out. Cheap enough to run before every parse.
class JsonDepthScan {
public:
    void Feed(std::string_view text);
    bool TooDeep() const { return tooDeep_; }

private:
    std::size_t depth_ = 0;
    bool inString_ = false;
    bool escaped_ = false;
    bool tooDeep_ = false;
};

// True when the text nests deeper than kMaxJsonDepth; every parse asks first.
bool NestsTooDeep(std::string_view text);

}  // namespace core
