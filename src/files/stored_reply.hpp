#pragma once

#include <string_view>

namespace http {
class Context;
}

namespace files {

// The headers of a stored (uploaded) file on its way out, by its name: its
// served type, "X-Content-Type-Options: nosniff", and for a type a browser
// would run as a page or script (SVG, HTML, XML, ...) a download
// ("Content-Disposition: attachment"), so that no upload runs on our origin.
void ServeAsStored(http::Context& c, std::string_view name);

}  // namespace files
