// The OpenAPI document compiled in from src/http/openapi.json.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "http/openapi.hpp"

namespace {

// Compares what ReadDoc() returns with the source file, read in binary mode so no byte is
// translated, and checks that it parses as JSON.
TEST(OpenApiDoc, IsTheSourceFileByteForByte) {
    std::ifstream in(std::string(TMR_SOURCE_DIR) + "/src/http/openapi.json", std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    // A file that cannot be opened also reads as empty.
    ASSERT_FALSE(file.str().empty());
    EXPECT_EQ(std::string(http::ReadDoc()), file.str());
}

TEST(OpenApiDoc, Parses) {
    EXPECT_TRUE(nlohmann::json::accept(http::ReadDoc()));
}

}  // namespace
