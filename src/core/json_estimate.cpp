#include "core/json_estimate.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "core/yield_point.hpp"

namespace core {

namespace {

// Bytes of the estimate (a 64-bit build with glibc's malloc: 16 bytes of
// chunk overhead, growth of vectors up to twice their size).
constexpr std::size_t kValue = 32;        // a value's 16 bytes in its container, with growth
constexpr std::size_t kObject = 64;       // the member container of an object
constexpr std::size_t kArray = 32;        // the element vector of an array
constexpr std::size_t kMember = 96;       // a member's node (key text and value)
constexpr std::size_t kString = 48;       // a string value's text object
constexpr std::size_t kShortText = 15;    // texts up to this length live inside their object

// A longer text's own allocation: its bytes, the terminating NUL and malloc's
// header, in 16-byte chunks.
std::size_t TextBytes(std::size_t length) { return length > kShortText ? (length + 1 + 8 + 15) / 16 * 16 : 0; }

class CostCount {
public:
    using Json = nlohmann::json;

    bool null() { return Value(0); }
    bool boolean(bool) { return Value(0); }
    bool number_integer(Json::number_integer_t) { return Value(0); }
    bool number_unsigned(Json::number_unsigned_t) { return Value(0); }
    bool number_float(Json::number_float_t, const std::string&) { return Value(0); }
    bool string(std::string& s) { return Value(kString + TextBytes(s.size())); }
    bool binary(Json::binary_t&) { return Value(0); }
    bool start_object(std::size_t) { return Value(kObject); }
    bool key(std::string& k) {
        bytes_ += kMember + TextBytes(k.size());
        return true;
    }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return Value(kArray); }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::size_t Bytes() const { return bytes_; }

private:
    bool Value(std::size_t extra) {
        bytes_ += kValue + extra;
        YieldPoint();
        return true;
    }

    std::size_t bytes_ = 0;
};

}  // namespace

std::size_t EstimatedDocumentBytes(std::string_view text) {
    CostCount count;
    nlohmann::json::sax_parse(text.begin(), text.end(), &count);
    return kValue + count.Bytes();
}

}  // namespace core
