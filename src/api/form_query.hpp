#pragma once

#include <string>
#include <string_view>

namespace http {
class Context;
}

namespace api {

// POST "/GetDataByNameForm": the generic query driven by form fields (URL
// query and URL-encoded body), answered in the form envelope, or the workbook
// named after the statement when "page" is "xlsx".
void GetDataByNameForm(http::Context& c);

// The Content-Disposition of a download named `filename`: the bare name when
// it holds only letters, digits and "._-"; otherwise a quoted ASCII stand-in
// with the exact name in RFC 5987 form, so no byte of the name can end or
// split the header.
std::string AttachmentDisposition(std::string_view filename);

}  // namespace api
