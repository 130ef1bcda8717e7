#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.hpp"
#include "db/row_set.hpp"

// How the step scripts find and render parameter values.
namespace api {

using StepJson = nlohmann::ordered_json;

// A row of a step's result as a JSON object: NULL columns absent, date-times
// kept apart from texts (a binary value holding their RFC 3339 text, which the
// JSON writer writes as a string).
StepJson StepRow(const db::RowSet& rows, size_t r);
bool IsStepDateTime(const StepJson& v);

// A found value as a text: texts unchanged, integers in decimal, floating-point
// numbers in the shortest exponent form of a 32-bit float ("1.25E+01"), anything else "".
std::string interfacetostring(const StepJson& value);

// The shortest plain decimal of a double, without exponent (12.5 -> "12.5").
using core::PlainDecimal;

// The entry lookup of parammaps[name] over entries ({resultname, resultmaps}).
// `producedOnly[i]` tells whether entry i's list of rows was made by a step
// (a list the client wrote does not qualify); nullptr: every list qualifies.
// Empty text when nothing is found.
std::string getParamValue(const StepJson& parammaps, const std::string& name, const StepJson& entries,
                          const std::vector<bool>* producedOnly = nullptr);

// The parent pass: parammaps[name] holding "@" and "." names a column of the parent row.
std::string getParamValue_(const StepJson& parammaps, const std::string& name, const StepJson& parentRow);

// The common pass; throws core::Error when the referenced common value is no text.
std::string CommonValue(const StepJson& parammaps, const std::string& name, const StepJson& common);

}  // namespace api
