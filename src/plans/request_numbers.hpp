#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers that handlers bind from request texts are converted here, before any
// statement runs, so that the result never depends on how the server's SQL
// mode casts a text.
namespace plans {

// A decimal number ("12", "-0.5", "1e3"); blanks around it are ignored and the
// empty text is 0. Nothing for any other text or a value out of range.
std::optional<double> RequestNumber(std::string_view text);

// A whole decimal 64-bit number ("1001", "-3"); blanks around it are ignored and
// the empty text is 0. Nothing for any other text.
std::optional<int64_t> RequestInteger(std::string_view text);

// The line type of the used-weight update from its request text: 1 or 0 when
// the text is that number (the empty text is 0), otherwise -1, which changes
// neither used weight.
int64_t LineTypeOf(std::string_view text);

// The numbers of one request item, converted in turn into `out`: the first
// text that is none is kept as the fault, naming its field ("fpdid is not a
// whole number: x", "lweight is not a number: x"); later conversions leave it
// as it is.
class RequestFields {
public:
    RequestFields& Integer(std::string_view field, const std::string& text, int64_t& out);
    RequestFields& Number(std::string_view field, const std::string& text, double& out);
    // Empty while every text converted.
    const std::string& Fault() const { return fault_; }

private:
    void Refuse(std::string_view field, const char* what, const std::string& text);

    std::string fault_;
};

}  // namespace plans
