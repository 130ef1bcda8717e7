#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace api {

// 1 to 64 characters, each an ASCII letter or digit, "$", "_" or a character
// from U+0080 to U+FFFF: the names MySQL takes unquoted. Invalid UTF-8 fails.
bool ValidDatabaseName(std::string_view name);

// The script cut at every ";", empty pieces kept (quotes, comments and
// procedure bodies are not looked at).
std::vector<std::string> SplitScript(std::string_view script);

// A TCP port written as a decimal number from 1 to 65535.
std::optional<unsigned> ParsePort(std::string_view text);

// The host part of "host", "host:port", "[v6]" or "[v6]:port"; a bare IPv6
// address stays whole.
std::string HostPart(std::string_view text);

// A host of a request: "[v6]" without its brackets, anything else as it is.
std::string UnbracketHost(std::string_view host);

// Whether the provisioning may connect to `host` (a host without port): one
// of `allowed` (their ports ignored, names compared without regard to ASCII
// case), or, when the list is empty, the host part of the configured
// database Host.
bool ProvisionHostAllowed(std::string_view host, const std::vector<std::string>& allowed,
                          std::string_view configuredHost);

}  // namespace api
