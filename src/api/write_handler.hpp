#pragma once

#include <string>

namespace http {
class Context;
}

namespace api {

// POST "/PostDataByName" ("/authdata", "/thi", "/customreport"): one named
// statement in a transaction, committed before the reply.
void PostDataByName(http::Context& c);
// POST "/PostDataByNames": a batch of statements, each committing by itself,
// answered per statement name.
void PostDataByNames(http::Context& c);
// POST "/PostDataByNameForm": one statement with its values from form fields,
// answered in the form envelope.
void PostDataByNameForm(http::Context& c);

// The message of a failed single write: the fixed texts of the statements
// that copy per-pen records when the error is a duplicate entry, otherwise
// the translated error.
std::string WriteFailureMessage(const std::string& name, const std::string& error);

}  // namespace api
