#pragma once

namespace support {

// Texts that the parses in turns are held to nlohmann's own over: values of
// every kind, a number past int64, a text that is not JSON in several ways,
// and a member named twice.
inline constexpr const char* kJsonParseTexts[] = {
    R"({"a":[1,2.5,"x",null,true,{"b":{}}],"c":-3,"d":18446744073709551615})",
    "[]",
    "\"t\"",
    "12",
    "{} trailing",
    "[1,",
    "",
    "{\"a\":1,\"a\":2}"};

}  // namespace support
