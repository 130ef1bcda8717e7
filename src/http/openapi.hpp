#pragma once

#include <string>
#include <string_view>

#include "http/router.hpp"

namespace http {

// The OpenAPI 2.0 document of the service, compiled into the program.
std::string_view ReadDoc();

// GET "/swagger/*any" on the group: "doc.json" is the document as stored,
// "swagger-initializer.js" points the viewer at it, every other name is a
// file of the viewer's assets in `assetsDir` (404 when missing), and
// "/swagger/" itself leads to "index.html".
void BindOpenApi(RouterGroup& group, const std::string& assetsDir);

}  // namespace http
