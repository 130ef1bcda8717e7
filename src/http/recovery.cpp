/*
 * Runs the rest of the chain inside a try block, turns what escapes into an answer, and aborts the
 * chain.
 */
#include "http/recovery.hpp"

#include <exception>
#include <string>
#include <typeinfo>

#include "core/console.hpp"
#include "core/memory_ceiling.hpp"

namespace http {

namespace {

void Answer500(Context& c) {
    // A fault after the answer leaves that answer as it is; only the console line tells of it.
    if (c.Written()) return;
    c.Data(500, "", std::string());
}

}  // namespace

Handler Recovery() {
    return [](Context& c) {
        try {
            c.Next();
        } catch (const HttpError& e) {
            if (!c.Written()) c.String(e.Status(), e.what());
            c.Abort();
        } catch (const core::CeilingReached& e) {
            // Answered with the exception's own text and, unlike the faults below, without a
            // console line.
            if (!c.Written()) c.String(503, e.what());
            c.Abort();
        } catch (const std::exception& e) {
            std::string text = "[Recovery] panic recovered: ";
            text += c.Method() + " " + c.Target() + ": " + typeid(e).name() + ": " + e.what();
            core::ConsoleLine(text);
            Answer500(c);
            c.Abort();
        } catch (...) {
            // What is thrown here has no what() to print.
            core::ConsoleLine("[Recovery] panic recovered: " + c.Method() + " " + c.Target() + ": unknown fault");
            Answer500(c);
            c.Abort();
        }
    };
}

}  // namespace http
