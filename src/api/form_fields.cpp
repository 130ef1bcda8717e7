#include "api/form_fields.hpp"

#include "http/context.hpp"

namespace api {

std::string FormField(http::Context& c, std::string_view name) {
    if (auto body = c.GetPostForm(name)) return *body;
    return c.GetQuery(name).value_or("");
}

}  // namespace api
