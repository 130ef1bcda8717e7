#include "http/static_files.hpp"

#include "http/safe_path.hpp"

namespace http {

void Static(RouterGroup& group, std::string_view prefix, const std::string& root) {
    Handler serve = [root](Context& c) {
        std::string rel = c.Param("filepath");
        if (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
        auto resolved = ResolveUnder(root, rel);
        if (!resolved) {
            c.NotFound();
            return;
        }
        c.File(*resolved);
    };
    std::string pattern(prefix);
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += "*filepath";
    group.GET(pattern, serve);
    group.HEAD(pattern, serve);
}

void StaticFile(RouterGroup& group, std::string_view path, const std::string& file) {
    Handler serve = [file](Context& c) { c.File(file); };
    group.GET(path, serve);
    group.HEAD(path, serve);
}

}  // namespace http
