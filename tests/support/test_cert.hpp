#pragma once

#include <string>

namespace testsupport {

// Writes a fresh self-signed certificate for 127.0.0.1 and its private key (PEM).
void WriteTestCertificate(const std::string& certPath, const std::string& keyPath);

}  // namespace testsupport
