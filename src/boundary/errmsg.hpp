#pragma once

#include <string>
#include <string_view>

namespace boundary {

// Turns a database error text into the message shown to the user, through
// table err_msg. Never fails: any problem of its own answers the (rewritten)
// text. An empty text, or one that begins with a CJK ideograph (U+4E00 to
// U+9FA5), comes back as it is without a lookup. A text the table lacks is
// answered as it is and stored in the background with itself as message.
std::string geterrmsg(const std::string& text);

// True when the first character (UTF-8; an invalid byte counts as U+FFFD)
// lies between U+4E00 and U+9FA5.
bool StartsWithIdeograph(std::string_view text);

// The lookup key: a "Duplicate entry" text becomes "Duplicate entry :" and
// what follows its last " key '" (so one key per unique index), when there is
// such a rest longer than one byte; any other text stays as it is.
std::string ErrMsgKey(std::string_view text);

}  // namespace boundary
