#include "api/request_log.hpp"

#include "boundary/param_log.hpp"
#include "core/logging.hpp"
#include "http/context.hpp"

using boundary::JsonBody;
using boundary::ParamListLogText;
using boundary::ParamMapsLogText;
using boundary::ParamSource;
using boundary::SourceOf;

namespace api {

void LogRequest(std::string_view label, http::Context& c, const JsonBody& body, const std::string& name,
                std::string_view paramList, bool byNameQuiet) {
    switch (SourceOf(body)) {
        case ParamSource::ByName:
            if (byNameQuiet) return;
            logging::Info(label, c.ValuesText(), c.RemoteAddr(), name, ParamMapsLogText(body.Get("parammaps")));
            return;
        case ParamSource::ByPosition:
            logging::Info(label, c.ValuesText(), c.RemoteAddr(), name,
                          ParamListLogText(body.Get("params"), paramList));
            return;
        case ParamSource::None:
            return;
    }
}

}  // namespace api
