#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

// The cow-group input record of the requirement formulas.
namespace nutrition {

struct Nur {
    double Avgmonthage = 0;
    double Bw = 0;
    double Dayw = 0;
    double Fetal = 0;
    double Avgdim = 0;
    double Dayspre = 0;
    double Product = 0;
    double Fat = 0;
    double Pro = 0;
    double Lactose = 0;
    std::string Source;
    double Tem = 0;
    double Cowsum = 0;
    std::string Cowclass;
    std::string Cowclassid;
    std::string Bigcowclass;
};

// Fills the record from a JSON object, keys matched with the field names in
// any letter case (the exact spelling wins over another of the same key):
// numbers into the number fields, texts into the text fields, null changes
// nothing. A value of the wrong kind leaves its field as it is and the rest is
// still filled; the first such mismatch is answered. Not an object: nothing filled.
std::optional<std::string> DecodeNur(const nlohmann::json& object, Nur& out);

}  // namespace nutrition
