#pragma once

#include <string>

#include "core/error.hpp"

namespace http {

// A failure that answers the request with its status and text (bad input
// found while reading the request); any other exception answers 500.
class HttpError : public core::Error {
public:
    HttpError(int status, const std::string& text) : core::Error(text), status_(status) {}
    int Status() const { return status_; }

private:
    int status_;
};

}  // namespace http
