# Writes a C++ source that defines `std::string_view http::ReadDoc()` over the
# bytes of a JSON file, after checking that the file parses.
# Run as: cmake -DINPUT=<file.json> -DOUTPUT=<file.cpp> -P embed_json.cmake
file(READ "${INPUT}" text)
string(JSON kind ERROR_VARIABLE error TYPE "${text}")
if(error)
  message(FATAL_ERROR "${INPUT} is not valid JSON: ${error}")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line, as a char array: the bytes stay exactly as stored.
string(REPEAT "[0-9a-f]" 32 line)
string(REGEX REPLACE "(${line})" "\\1\n    " hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")

get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}" "// Generated from ${name} at build time; edit that file instead.
#include \"http/openapi.hpp\"

namespace http {

namespace {

constexpr char kDoc[${size}] = {
    ${bytes}
};

}  // namespace

std::string_view ReadDoc() { return std::string_view(kDoc, sizeof kDoc); }

}  // namespace http
")
