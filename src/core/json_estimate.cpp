#include "core/json_estimate.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/yield_point.hpp"

namespace core {

namespace {

// Bytes of the estimate (a 64-bit build with glibc's malloc: 16 bytes of
// chunk overhead, growth of vectors up to twice their size).
constexpr std::size_t kValue = 32;      // a value's 16 bytes in its container, with growth
constexpr std::size_t kObject = 64;     // the member container of an object
constexpr std::size_t kArray = 32;      // the element vector of an array
constexpr std::size_t kMember = 96;     // a member's node (key text and value)
constexpr std::size_t kString = 48;     // a string value's text object
constexpr std::size_t kShortText = 15;  // texts up to this length live inside their object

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

// The same count in one pass that allocates nothing, for the texts most
// bodies are: plain ASCII strings without escapes, and nothing the library
// could read otherwise. Anything else (an escape, a byte past ASCII, a
// control character, a doubt about the grammar, deep nesting) answers
// nothing, and the library's own pass decides.
class PlainScan {
public:
    explicit PlainScan(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<std::size_t> Bytes() {
        Blank();
        if (!Value()) return std::nullopt;
        Blank();
        if (p_ != end_) return std::nullopt;
        return bytes_;
    }

private:
    static constexpr int kDeepest = 64;
    static constexpr std::ptrdiff_t kLongestNumber = 300;

    void Blank() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool Take(char ch) {
        if (p_ == end_ || *p_ != ch) return false;
        ++p_;
        return true;
    }
    bool Word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }
    // A string's length, when it is plain.
    std::optional<std::size_t> Text() {
        if (!Take('"')) return std::nullopt;
        const char* start = p_;
        while (p_ != end_) {
            const auto ch = static_cast<unsigned char>(*p_);
            if (ch == '"') return static_cast<std::size_t>(p_++ - start);
            if (ch == '\\' || ch < 0x20 || ch >= 0x80) return std::nullopt;
            ++p_;
        }
        return std::nullopt;
    }
    static bool Digit(char ch) { return ch >= '0' && ch <= '9'; }
    bool Digits() {
        if (p_ == end_ || !Digit(*p_)) return false;
        while (p_ != end_ && Digit(*p_)) ++p_;
        return true;
    }
    // An exponent could overflow, which the library reads as the end of
    // the JSON; so could a number of hundreds of digits: left to it.
    bool Number() {
        const char* start = p_;
        Take('-');
        if (Take('0')) {
            if (p_ != end_ && Digit(*p_)) return false;
        } else if (!Digits()) {
            return false;
        }
        if (Take('.') && !Digits()) return false;
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) return false;
        return p_ - start <= kLongestNumber;
    }
    bool Counted(std::size_t extra) {
        bytes_ += kValue + extra;
        YieldPoint();
        return true;
    }
    bool Value() {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return Container('}', kObject, true);
            case '[': return Container(']', kArray, false);
            case '"': {
                auto n = Text();
                return n && Counted(kString + TextBytes(*n));
            }
            case 't': return Word("true") && Counted(0);
            case 'f': return Word("false") && Counted(0);
            case 'n': return Word("null") && Counted(0);
            default: return Number() && Counted(0);
        }
    }
    // An object's members or an array's elements, up to `close`.
    bool Container(char close, std::size_t cost, bool members) {
        if (++depth_ > kDeepest) return false;
        ++p_;
        Counted(cost);
        Blank();
        if (!Take(close)) {
            do {
                Blank();
                if (!(members ? Member() : Value())) return false;
                Blank();
            } while (Take(','));
            if (!Take(close)) return false;
        }
        --depth_;
        return true;
    }
    bool Member() {
        auto key = Text();
        if (!key) return false;
        bytes_ += kMember + TextBytes(*key);
        Blank();
        if (!Take(':')) return false;
        Blank();
        return Value();
    }

    const char* p_;
    const char* end_;
    std::size_t bytes_ = 0;
    int depth_ = 0;
};

}  // namespace

std::size_t EstimatedDocumentBytes(std::string_view text) {
    if (auto plain = PlainScan(text).Bytes()) return kValue + *plain;
    return LibraryEstimatedDocumentBytes(text);
}

std::size_t LibraryEstimatedDocumentBytes(std::string_view text) {
    CostCount count;
    nlohmann::json::sax_parse(text.begin(), text.end(), &count);
    return kValue + count.Bytes();
}

}  // namespace core
