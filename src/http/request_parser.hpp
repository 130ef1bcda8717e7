#pragma once

// Beast types: included by the server alone.
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <algorithm>
#include <cstdint>

#include "core/metrics.hpp"
#include "http/context.hpp"

namespace http {

// Reads one request straight into our Request: fields of any size (Beast's
// own field container stops at 64 KiB per field, below our header limit)
// and the body into a BodySpool as it arrives.
class RequestParser : public boost::beast::http::basic_parser<true> {
public:
    using error_code = boost::beast::error_code;
    using string_view = boost::beast::string_view;
    using field = boost::beast::http::field;
    using verb = boost::beast::http::verb;

    Request& request() { return request_; }
    unsigned Version() const { return version_; }
    bool IsHead() const { return head_; }
    // HTTP/1.0 has no interim answers: its clients would take one for the reply.
    bool ExpectsContinue() const { return expectContinue_ && version_ >= 11; }
    // A body beyond `bytes` ends the read with body_limit (a chunked one too).
    void LimitBody(std::uint64_t bytes) { limit_ = bytes; }

private:
    void on_request_impl(verb method, string_view methodText, string_view target, int version, error_code& ec) override {
        ec = {};
        request_.method.assign(methodText.data(), methodText.size());
        request_.target.assign(target.data(), target.size());
        version_ = static_cast<unsigned>(version);
        head_ = method == verb::head;
    }

    void on_response_impl(int, string_view, int, error_code& ec) override { ec = {}; }

    void on_field_impl(field name, string_view nameText, string_view value, error_code& ec) override {
        ec = {};
        if (name == field::expect && boost::beast::iequals(value, "100-continue")) expectContinue_ = true;
        request_.headers.emplace_back(std::string(nameText.data(), nameText.size()),
                                      std::string(value.data(), value.size()));
    }

    void on_header_impl(error_code& ec) override { ec = {}; }

    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code& ec) override { ec = {}; }

    std::size_t on_body_impl(string_view body, error_code& ec) override { return Put(body, ec); }

    void on_chunk_header_impl(std::uint64_t, string_view, error_code& ec) override { ec = {}; }

    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override { return Put(body, ec); }

    void on_finish_impl(error_code& ec) override { ec = {}; }

    std::size_t Put(string_view body, error_code& ec) {
        ec = {};
        if (body.size() > limit_ - std::min(limit_, request_.body.Size())) {
            ec = boost::beast::http::error::body_limit;
            metrics::CountRefusal(metrics::Budget::Body);
            return 0;
        }
        try {
            request_.body.Append(body.data(), body.size());
        } catch (const SpoolFull&) {
            ec = make_error_code(boost::system::errc::no_space_on_device);
            metrics::CountRefusal(metrics::Budget::Spool);
            return 0;
        } catch (const std::exception&) {
            ec = make_error_code(boost::system::errc::io_error);
            return 0;
        }
        return body.size();
    }

    Request request_;
    unsigned version_ = 11;
    bool head_ = false;
    bool expectContinue_ = false;
    std::uint64_t limit_ = UINT64_MAX;
};

}  // namespace http
