/*
 * Writes one log line for a generic request, in a form chosen by how its body fills parameters.
 * By-name bodies log their parammaps, by-position bodies log params together with the statement's
 * parameter list, and bodies with neither log nothing.
 */
#include "api/request_log.hpp"

#include "boundary/param_log.hpp"
#include "core/logging.hpp"
#include "http/context.hpp"

using boundary::JsonBody;
using boundary::ParamListLogText;
using boundary::AppendParamMapsLogText;
using boundary::ParamSource;
using boundary::SourceOf;

namespace api {

void LogRequest(std::string_view label, http::Context& c, const JsonBody& body, const std::string& name,
                std::string_view paramList, bool byNameQuiet) {
    switch (SourceOf(body)) {
        case ParamSource::ByName: {
            // Quiet applies to this case alone: a quiet statement filled by position is still
            // logged.
            if (byNameQuiet) return;
            // The generic read's line, on every request: its texts are made in
            // buffers of the thread, which keep their room.
            thread_local std::string values, parammaps;
            // Cleared first because the buffers still hold the thread's previous line and the
            // calls below append.
            values.clear();
            parammaps.clear();
            c.AppendValuesText(values);
            AppendParamMapsLogText(parammaps, body.Get("parammaps"));
            logging::Info(label, std::string_view(values), c.RemoteAddr(), name, std::string_view(parammaps));
            return;
        }
        case ParamSource::ByPosition:
            logging::Info(label, c.ValuesText(), c.RemoteAddr(), name,
                          ParamListLogText(body.Get("params"), paramList));
            return;
        case ParamSource::None:
            return;
    }
}

}  // namespace api
