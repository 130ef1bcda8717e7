/*
 * Serves the API viewer under "/swagger/" from three sources: the description compiled into the
 * program, a start script held here, and asset files on disk. One wildcard route handles them all,
 * testing the fixed names before it turns to the disk. The viewer's page loads the start script,
 * which in turn makes the browser fetch "doc.json" from the same route.
 */
#include "http/openapi.hpp"

#include "core/json_writer.hpp"
#include "http/safe_path.hpp"

namespace http {

namespace {

// The url is relative, so a page at "/swagger/index.html" asks for "/swagger/doc.json", which the
// handler below answers from ReadDoc(). If either name changes, the other must follow. The raw
// string's js delimiter lets the script hold quotes and parentheses unescaped.
constexpr std::string_view kInitializer = R"js(window.onload = function() {
  window.ui = SwaggerUIBundle({
    url: "doc.json",
    dom_id: '#swagger-ui',
    deepLinking: true,
    presets: [
      SwaggerUIBundle.presets.apis,
      SwaggerUIStandalonePreset
    ],
    plugins: [
      SwaggerUIBundle.plugins.DownloadUrl
    ],
    layout: "StandaloneLayout"
  });
};
)js";

}  // namespace

void BindOpenApi(RouterGroup& group, const std::string& assetsDir) {
    // assetsDir is captured by copy because the handler runs long after BindOpenApi has returned,
    // when a captured reference could dangle.
    group.HandleOnIoThread("GET", "/swagger/*any", [assetsDir](Context& c) {
        std::string name = c.Param("any");
        // The wildcard value is compared with its leading slash, as in "/doc.json". Handling the
        // empty value here also keeps the substr(1) below in range, since it would throw on an
        // empty view.
        if (name == "/" || name.empty()) {
            c.Redirect(301, "/swagger/index.html");
            return;
        }
        // Tested before the disk, so a file called doc.json among the assets is never served in
        // place of the compiled description.
        if (name == "/doc.json") {
            c.Data(200, core::json::kContentType, std::string(ReadDoc()));
            return;
        }
        // This also wins over a file of the same name in assetsDir, so the viewer starts with our
        // document's address and not with whatever its own script names.
        if (name == "/swagger-initializer.js") {
            c.Data(200, "text/javascript; charset=utf-8", std::string(kInitializer));
            return;
        }
        // substr(1) drops the leading slash so that the name is relative to assetsDir:
        // "/index.html" becomes "index.html". When ResolveUnder gives no path, the request ends as
        // 404 and no file is opened.
        auto path = ResolveUnder(assetsDir, std::string_view(name).substr(1));
        if (!path) {
            c.NotFound();
            return;
        }
        c.File(*path);
    });
}

}  // namespace http
