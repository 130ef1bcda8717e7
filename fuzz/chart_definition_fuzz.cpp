// The chart query builder: any content text read as a chart definition and
// built over a fixed catalogue whose names hold SQL punctuation. A refusal is
// a DefinitionRefused; a built statement has names only between backquotes,
// nothing else of the request's text, and one bound value per placeholder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reports/chart_definition.hpp"
#include "reports/chart_statement.hpp"
#include "reports/content_object.hpp"

namespace {

const reports::Catalogue kCatalogue{
    "t", {"pastureid", "a", "b", "c", "Day", "a;b", "x-- y", "p/*q", "h#", "sp ace", "?", "ü"}};

// The placeholders outside backquoted names; aborts on a quote, a statement
// end or a comment marker there.
size_t Placeholders(std::string_view sql) {
    size_t count = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        char ch = sql[i];
        if (ch == '`') {
            for (++i; i < sql.size(); ++i) {
                if (sql[i] != '`') continue;
                if (i + 1 < sql.size() && sql[i + 1] == '`') {
                    ++i;
                    continue;
                }
                break;
            }
            if (i >= sql.size()) std::abort();  // an unclosed name
            continue;
        }
        if (ch == '\'' || ch == '"' || ch == ';' || ch == '#') std::abort();
        if ((ch == '-' && i + 1 < sql.size() && sql[i + 1] == '-') ||
            (ch == '/' && i + 1 < sql.size() && sql[i + 1] == '*'))
            std::abort();
        if (ch == '?') ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    reports::ContentObject content = reports::ParseContentObject(text);
    if (!content.object) return 0;
    try {
        reports::ChartDefinition def = reports::ReadDefinition(*content.object);
        reports::ChartStatement st = reports::BuildStatement(def, kCatalogue, "1");
        if (Placeholders(st.sql) != st.values.size()) std::abort();
        if (st.sql.compare(0, 7, "SELECT ") != 0 || st.farmEnd > st.sql.size()) std::abort();
    } catch (const reports::DefinitionRefused&) {
        // Answered with its text; nothing runs.
    }
    return 0;
}
